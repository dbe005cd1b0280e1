#include "BrixMp3Class.h"

#include "music/MPEGPlay.h"
#include "platform/MediaPlayer.h"
#include "util/PathUtils.h"

#include <QCoreApplication>

TMPEGPlayer *Mp3Player = nullptr;
TMediaPlayer *MediaPlayer = nullptr;

namespace {

// The decoder library's mode while a stream plays.
constexpr int32_t kMpegModePlaying = 3;

template <typename Body>
void Quietly(Body body)
{
    try {
        body();
    } catch (...) {
        // Music is decoration: a file or player that fails stays silent.
    }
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

void PlayMp3File(const std::string &FileName)
{
    Quietly([&] {
        if (!Mp3Player) {
            CreateMp3Player();
            // Tried once: without the library no MP3 file plays in this process.
            Mp3Player->LoadDLL();
        }
        Mp3Player->SetStreamName(FileName);
        Mp3Player->Open();
        Mp3Player->Play();
    });
}

void StopMp3Player()
{
    Quietly([] {
        if (Mp3Player && Mp3Player->GetPlayerMode() == kMpegModePlaying) {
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

void PlayMediaFile(const std::string &FileName)
{
    Quietly([&] {
        if (!MediaPlayer)
            CreateMediaPlayer();
        MediaPlayer->Close();
        MediaPlayer->FileName = FileName;
        MediaPlayer->Open();
        MediaPlayer->Play();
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
    const std::string file = ChooseMusicFile(FileName);
    if (!util::FileExists(file))
        return;
    if (PlaysThroughMpegPlayer(file))
        PlayMp3File(file);
    else
        PlayMediaFile(file);
}

void StopMusic()
{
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
