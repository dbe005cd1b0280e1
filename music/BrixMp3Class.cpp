#include "BrixMp3Class.h"

#include "mpegdll/mpegdll.h"
#include "music/MPEGPlay.h"
#include "music/MediaPlayer.h"
#include "music/logic/OutputFailures.h"
#include "util/ErrorReport.h"
#include "util/PathUtils.h"

#include <QCoreApplication>
#include <QTimer>

#include <functional>

TMPEGPlayer *Mp3Player = nullptr;
TMediaPlayer *MediaPlayer = nullptr;

namespace {

// Music is decoration: a file or player that fails stays silent and the
// show goes on; the failure is said once on standard error.
void Quietly(const std::function<void()> &body)
{
    util::RunGuarded("music", body);
}

void RegisterRelease()
{
    static bool registered = false;
    if (!registered && QCoreApplication::instance()) {
        qAddPostRoutine(ReleaseMusicPlayers);
        registered = true;
    }
}

void Mp3PlayEnd(TMPEGPlayer *)
{
    PlayNextMusic("");
}

void MediaPlayerNotify(TMediaPlayer *)
{
    PlayNextMusic("");
}

void CreateMp3Player()
{
    Mp3Player = new TMPEGPlayer();
    RegisterRelease();
    Mp3Player->Seekable = false;
    Mp3Player->FromStream = false;
    Mp3Player->SetPlayerPriority(TPlayPriority::Normal);
    Mp3Player->UseTimer = true;
    Mp3Player->SetTimerFreq(1000);
    Mp3Player->AutoPlay = false;
    Mp3Player->SetOutputDevice(TOutputDevice::wavemapper);
    Mp3Player->StartPos = 0;
    Mp3Player->EndPos = 0;
    Mp3Player->PathToDLL.clear(); // found along the program's run path
    Mp3Player->OnPlayEnd = Mp3PlayEnd;
}

// The MPEG player with its library, created and loaded on first use; false
// when the library cannot be loaded. Tried once: without the library no MP3
// file plays in this process, which is said once on standard error.
bool MpegPlayerReady()
{
    if (Mp3Player)
        return Mp3Player->LibraryLoaded();
    CreateMp3Player();
    try {
        Mp3Player->LoadDLL();
    } catch (const std::exception &error) {
        std::string places;
        for (const std::string &folder : TMPEGPlayer::LibraryFolders())
            places += (places.empty() ? "" : ", ") + (folder.empty() ? std::string("the run path") : folder);
        util::ReportEscapedError("music", std::string(error.what()) + ": " + TMPEGPlayer::kLibraryName
                                                  + " was looked for in " + places + "; MP3 files are passed over");
    }
    return Mp3Player->LibraryLoaded();
}

// How starting a file went.
enum class TStart { Playing, OutputFailed, Failed };

// Moves on at each start and stop of the music: a pass-over posted before
// then has been overtaken and does nothing.
uint64_t MusicTurn = 0;

TStart PlayMp3File(const std::string &FileName)
{
    TStart result = TStart::Failed;
    Quietly([&] {
        if (!MpegPlayerReady())
            return;
        Mp3Player->SetStreamName(FileName);
        Mp3Player->Open();
        try {
            Mp3Player->Play();
        } catch (const TMPEGError &error) {
            if (error.ErrorCode != MPEGDLL_ERROR_OUTPUT)
                throw;
            result = TStart::OutputFailed;
            Mp3Player->Close();
            return;
        }
        result = TStart::Playing;
    });
    return result;
}

void StopMp3Player()
{
    Quietly([] {
        if (Mp3Player && Mp3Player->GetPlayerMode() == MPEGDLL_MODE_PLAYING) {
            Mp3Player->Stop();
            Mp3Player->Close();
        }
    });
}

void CreateMediaPlayer()
{
    MediaPlayer = new TMediaPlayer();
    RegisterRelease();
    MediaPlayer->OnNotify = MediaPlayerNotify;
}

TStart PlayMediaFile(const std::string &FileName)
{
    TStart result = TStart::Failed;
    Quietly([&] {
        if (!MediaPlayer)
            CreateMediaPlayer();
        MediaPlayer->Close();
        MediaPlayer->FileName = FileName;
        MediaPlayer->Open();
        MediaPlayer->Play();
        result = TStart::Playing;
    });
    return result;
}

// A file whose output failed is passed over: the next one starts from the
// event loop, so that the show never waits for a run of such files.
void PassOver(const std::string &FileName)
{
    const size_t listed = MusicSet.MusicList ? MusicSet.MusicList->size() : 0;
    const TOutputFailures::TStep step = MusicOutputFailures.Failed(listed);
    if (step.Report)
        util::ReportEscapedError("music", "Output device failure: no sound output could be opened for " + FileName
                                              + "; files whose output fails are passed over");
    if (!step.PlayNext)
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [turn = MusicTurn] {
        if (turn == MusicTurn)
            PlayNextMusic("");
    });
}

void StopMediaPlayer()
{
    Quietly([] {
        if (MediaPlayer && MediaPlayer->Mode() == TMPModes::mpPlaying) {
            MediaPlayer->Stop();
            MediaPlayer->Close();
        }
    });
}

} // namespace

void PlayNextMusic(const std::string &FileName)
{
    ++MusicTurn;
    std::string file = ChooseMusicFile(FileName);
    // Without the decoder library the MP3 files are passed over and the music
    // goes on with the others; a looping list of MP3 files only ends.
    const size_t listed = MusicSet.MusicList ? MusicSet.MusicList->size() : 0;
    for (size_t passed = 0; PlaysThroughMpegPlayer(file) && !MpegPlayerReady(); ++passed) {
        if (passed >= listed)
            return;
        file = ChooseMusicFile("");
    }
    if (!util::FileExists(file))
        return;
    const TStart started = PlaysThroughMpegPlayer(file) ? PlayMp3File(file) : PlayMediaFile(file);
    if (started == TStart::Playing)
        MusicOutputFailures.Played();
    else if (started == TStart::OutputFailed)
        PassOver(file);
    // Made while the first file plays when the list will need it: its
    // framework takes about 0.1 s to start, silence if a file for it
    // followed an MP3, and a later first sound if it came before the MP3.
    if (!MediaPlayer && MusicListNeedsMediaPlayer())
        Quietly(CreateMediaPlayer);
}

void StopMusic()
{
    ++MusicTurn;
    MusicOutputFailures.Reset();
    Quietly([] {
        StopMp3Player();
        StopMediaPlayer();
    });
    MusicSet.CurrentFile.clear();
}

void ReleaseMusicPlayers()
{
    Quietly([] {
        delete Mp3Player;
        Mp3Player = nullptr;
        delete MediaPlayer;
        MediaPlayer = nullptr;
    });
}
