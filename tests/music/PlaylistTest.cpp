// The playlist with its real players, heard through the sound server's null
// sink: the order of the files, looping, and the ways the music ends.

#include "AudioSupport.h"
#include "QtTestSupport.h"
#include "TestSupport.h"
#include "music/BrixMp3Class.h"
#include "music/MPEGPlay.h"
#include "music/MediaPlayer.h"
#include "music/logic/OutputFailures.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using testaudio::Segment;
using testsupport::Spin;
using testsupport::WaitFor;

namespace {

bool SomethingPlays()
{
    return (Mp3Player && Mp3Player->Playing()) || (MediaPlayer && MediaPlayer->Mode() == TMPModes::mpPlaying);
}

// The pitches heard, in order, rounded to the tones the tests use.
std::vector<int> PitchesHeard(const std::vector<Segment> &segments)
{
    std::vector<int> pitches;
    for (const Segment &segment : segments) {
        if (segment.length < 0.3)
            continue; // the edges of a tone
        int nearest = 0;
        for (int tone : {440, 660, 880})
            if (std::abs(segment.hertz - tone) < tone * 0.06)
                nearest = tone;
        pitches.push_back(nearest);
    }
    return pitches;
}

class PlaylistTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new testsupport::TempFolder();
        ASSERT_FALSE(testaudio::MakeTone(Folder("880.mp3"), 880, 0.8).empty());
        // The media player may drop a few hundred milliseconds at the ends
        // of a file: its tones are long enough to be heard all the same.
        ASSERT_FALSE(testaudio::MakeTone(Folder("440.wav"), 440, 2.5).empty());
        ASSERT_FALSE(testaudio::MakeTone(Folder("660.mp3"), 660, 0.8).empty());
        ASSERT_FALSE(testaudio::MakeTone(Folder("660.wav"), 660, 2.5).empty());
        ASSERT_FALSE(testaudio::MakeTone(Folder("long660.mp3"), 660, 2.5).empty());
        ASSERT_FALSE(testaudio::MakeTone(Folder("long.wav"), 440, 4.0).empty());
    }
    static void TearDownTestSuite()
    {
        ClearMusicList();
        StopMusic();
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        if (!testaudio::SoundServerRuns())
            GTEST_SKIP() << "no PulseAudio server with a null sink";
        MusicMediaPlayerMp3 = false;
    }
    void TearDown() override
    {
        ClearMusicList();
        StopMusic();
        Spin(300);
    }

    static std::string Folder(const std::string &name) { return *s_folder / name; }

    // Plays list from its start and records until the music has ended (or
    // for atMostMs), then a little longer.
    std::vector<int> PlayAndListen(const util::TStringList &list, bool loop, int atMostMs)
    {
        testaudio::MonitorRecording recording(Folder("heard.wav"));
        StopMusic();
        SetMusicList(list, false, loop);
        PlayNextMusic("");
        // The music has ended when nothing plays and no end is pending.
        WaitFor([] { return !SomethingPlays() && MusicSet.CurrentFile.empty(); }, atMostMs);
        Spin(700);
        return PitchesHeard(testaudio::Segments(recording.Stop()));
    }

    static inline testsupport::TempFolder *s_folder = nullptr;
};

} // namespace

TEST_F(PlaylistTest, ListOrderOnceThenSilence)
{
    const auto heard = PlayAndListen({Folder("880.mp3"), Folder("440.wav"), Folder("660.mp3")}, false, 20000);
    EXPECT_EQ(heard, (std::vector<int>{880, 440, 660}));
    EXPECT_TRUE(MusicSet.CurrentFile.empty());
    EXPECT_FALSE(SomethingPlays());
}

TEST_F(PlaylistTest, LoopingComesRoundAgain)
{
    const auto heard = PlayAndListen({Folder("440.wav"), Folder("660.mp3")}, true, 8500);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(std::vector<int>(heard.begin(), heard.begin() + 3), (std::vector<int>{440, 660, 440}));
}

TEST_F(PlaylistTest, MissingOrDamagedFileEndsTheMusicThere)
{
    testsupport::WriteFile(Folder("deleted.wav"), testsupport::ReadFile(Folder("660.wav")));
    testsupport::WriteFile(Folder("damaged.mp3"), std::string(30000, '\x55'));
    testsupport::WriteFile(Folder("damaged.wav"), "RIFF....WAVEfmt " + std::string(3000, '\x01'));
    struct Case {
        const char *what;
        std::string broken;
    } cases[] = {
        {"deleted after the list was built", Folder("deleted.wav")},
        {"damaged MP3", Folder("damaged.mp3")},
        {"damaged WAV", Folder("damaged.wav")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testaudio::MonitorRecording recording(Folder("broken.wav"));
        SetMusicList({Folder("880.mp3"), c.broken, Folder("440.wav")}, false, true);
        if (c.broken == Folder("deleted.wav"))
            std::filesystem::remove(c.broken);
        PlayNextMusic("");
        EXPECT_TRUE(WaitFor([] { return MusicSet.CurrentIndex == 1; }, 10000));
        Spin(2500);
        EXPECT_FALSE(SomethingPlays());
        EXPECT_EQ(MusicSet.CurrentIndex, 1); // nothing after the broken file
        EXPECT_EQ(PitchesHeard(testaudio::Segments(recording.Stop())), std::vector<int>{880});
    }
}

TEST_F(PlaylistTest, AFileWhoseOutputFailsIsPassedOver)
{
    // libout123 looks for its output modules in MPG123_MODDIR: in an empty
    // folder it finds none, and no MP3 file can open the sound output. The
    // media player is not touched by it.
    const testsupport::TempFolder noModules;
    setenv("MPG123_MODDIR", noModules.path().c_str(), 1);
    testing::internal::CaptureStderr();
    struct Case {
        const char *what;
        util::TStringList list;
        bool loop;
        int atMostMs;
        std::vector<int> heard;
        size_t failuresInARow; // where the music stands when the listening ends
    } cases[] = {
        {"an MP3, then a WAV, once through", {Folder("880.mp3"), Folder("440.wav")}, false, 10000, {440}, 0},
        {"looping: the WAV plays on", {Folder("660.mp3"), Folder("440.wav")}, true, 6500, {440, 440}, 0},
        {"looping, every file fails: the music ends after one round",
         {Folder("880.mp3"), Folder("660.mp3"), Folder("long660.mp3")}, true, 3000, {}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto heard = PlayAndListen(c.list, c.loop, c.atMostMs);
        EXPECT_EQ(heard, c.heard);
        if (c.failuresInARow != 0) {
            EXPECT_EQ(MusicOutputFailures.InARow(), c.failuresInARow);
            EXPECT_FALSE(SomethingPlays());
        }
        ClearMusicList();
        StopMusic();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    unsetenv("MPG123_MODDIR");
    // One message for all of them.
    size_t count = 0;
    for (size_t at = messages.find("Output device failure"); at != std::string::npos;
         at = messages.find("Output device failure", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << messages;

    // With its output back, the MP3 file plays again.
    EXPECT_EQ(PlayAndListen({Folder("880.mp3")}, false, 5000), std::vector<int>{880});
}

TEST_F(PlaylistTest, AStoppedMediaFileStartsNothing)
{
    SetMusicList({Folder("long.wav"), Folder("660.wav")}, false, true);
    PlayNextMusic("");
    ASSERT_TRUE(WaitFor([] { return MediaPlayer && MediaPlayer->Mode() == TMPModes::mpPlaying; }, 5000));
    Spin(500);
    // Stopped with the list still there, then a new list started at once:
    // the stopped file's end must not move the new list on.
    StopMusic();
    SetMusicList({Folder("long.wav"), Folder("880.mp3")}, false, false);
    PlayNextMusic("");
    Spin(2500);
    EXPECT_EQ(MusicSet.CurrentIndex, 0);
    EXPECT_TRUE(SomethingPlays());
    ClearMusicList();
    StopMusic();
    Spin(4500);
    EXPECT_FALSE(SomethingPlays());
}

TEST_F(PlaylistTest, MediaPlayerMp3SendsMp3FilesToTheMediaPlayer)
{
    MusicMediaPlayerMp3 = true;
    delete MediaPlayer;
    MediaPlayer = nullptr;
    const bool hadMpegPlayer = Mp3Player != nullptr;
    const auto heard = PlayAndListen({Folder("long660.mp3")}, false, 10000);
    EXPECT_EQ(heard, std::vector<int>{660});
    EXPECT_NE(MediaPlayer, nullptr);
    EXPECT_EQ(Mp3Player != nullptr, hadMpegPlayer);
}

TEST_F(PlaylistTest, MediaPlayerIsReadyBeforeItsFirstFileComes)
{
    // Its framework takes a while to start: a list that will need it has it
    // made with the music's start, while an MP3 plays; a list of MP3 files
    // never makes it.
    struct Case {
        const char *what;
        util::TStringList list;
        bool made;
    } cases[] = {
        {"an MP3, then a WAV", {Folder("880.mp3"), Folder("440.wav")}, true},
        {"MP3 files only", {Folder("880.mp3"), Folder("660.mp3")}, false},
    };
    for (const Case &c : cases) {
        StopMusic();
        delete MediaPlayer;
        MediaPlayer = nullptr;
        SetMusicList(c.list, false, false);
        PlayNextMusic("");
        EXPECT_TRUE(Mp3Player && Mp3Player->Playing()) << c.what;
        EXPECT_EQ(MediaPlayer != nullptr, c.made) << c.what;
        if (MediaPlayer) {
            EXPECT_EQ(MediaPlayer->Mode(), TMPModes::mpNotReady) << c.what; // nothing opened yet
        }
    }
}

TEST_F(PlaylistTest, GivenFileIsTheLastOne)
{
    testaudio::MonitorRecording recording(Folder("given.wav"));
    SetMusicList({Folder("440.wav"), Folder("660.wav")}, false, true);
    PlayNextMusic(Folder("880.mp3"));
    WaitFor([] { return !SomethingPlays() && MusicSet.CurrentFile.empty(); }, 10000);
    Spin(1500);
    EXPECT_EQ(PitchesHeard(testaudio::Segments(recording.Stop())), std::vector<int>{880});
}
