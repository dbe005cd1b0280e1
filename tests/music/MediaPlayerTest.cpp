// The media player over QMediaPlayer: the formats it plays, the files it
// refuses to open, and the notification that only a finished play sends.

#include "AudioSupport.h"
#include "QtTestSupport.h"
#include "platform/MediaPlayer.h"
#include "unit/TestSupport.h"

#include <QElapsedTimer>

#include <filesystem>
#include <gtest/gtest.h>

using testsupport::Spin;
using testsupport::WaitFor;

namespace {

class MediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new testsupport::TempFolder();
        for (const char *extension : {"wav", "ogg", "flac", "mp3"})
            ASSERT_FALSE(testaudio::MakeTone(Folder(std::string("tone.") + extension), 440, 1.0).empty());
        ASSERT_FALSE(testaudio::MakeTone(Folder("long.wav"), 330, 3.0).empty());
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::string Folder(const std::string &name) { return *s_folder / name; }

    static inline testsupport::TempFolder *s_folder = nullptr;
};

} // namespace

TEST_F(MediaPlayerTest, PlaysEachFormatToItsEndAndNotifiesOnce)
{
    for (const char *extension : {"wav", "ogg", "flac", "mp3"}) {
        SCOPED_TRACE(extension);
        TMediaPlayer player;
        int notified = 0;
        player.OnNotify = [&](TMediaPlayer *sender) {
            EXPECT_EQ(sender, &player);
            ++notified;
        };
        EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
        player.FileName = Folder(std::string("tone.") + extension);
        player.Open();
        EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
        QElapsedTimer clock;
        clock.start();
        player.Play();
        EXPECT_TRUE(WaitFor([&] { return player.Mode() == TMPModes::mpPlaying || notified > 0; }, 5000));
        ASSERT_TRUE(WaitFor([&] { return notified > 0; }, 15000));
        EXPECT_GE(clock.elapsed(), 800); // it plays in real time
        Spin(500);
        EXPECT_EQ(notified, 1);
        EXPECT_NE(player.Mode(), TMPModes::mpPlaying);
        player.Close();
        EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
        player.Close(); // harmless twice
    }
}

TEST_F(MediaPlayerTest, RefusesFilesItCannotOpen)
{
    testsupport::WriteFile(Folder("junk.wav"), std::string(20000, 'z'));
    testsupport::WriteFile(Folder("empty.ogg"), "");
    std::filesystem::create_directories(Folder("folder.wav"));
    const std::string good = testsupport::ReadFile(Folder("tone.mp3"));
    testsupport::WriteFile(Folder("garbage.flac"), "fLaC" + std::string(3000, '\x7f'));

    for (const char *name : {"missing.wav", "folder.wav", "junk.wav", "empty.ogg", "garbage.flac"}) {
        SCOPED_TRACE(name);
        TMediaPlayer player;
        int notified = 0;
        player.OnNotify = [&](TMediaPlayer *) { ++notified; };
        player.FileName = Folder(name);
        EXPECT_THROW(player.Open(), TMediaPlayerError);
        EXPECT_THROW(player.Play(), TMediaPlayerError);
        EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
        Spin(300);
        EXPECT_EQ(notified, 0);
    }
}

TEST_F(MediaPlayerTest, StoppedClosedOrReplacedPlaysNeverNotify)
{
    enum class Interrupt { Stop, Close, Replace };
    for (Interrupt interrupt : {Interrupt::Stop, Interrupt::Close, Interrupt::Replace}) {
        SCOPED_TRACE(static_cast<int>(interrupt));
        TMediaPlayer player;
        std::vector<std::string> notified;
        player.OnNotify = [&](TMediaPlayer *sender) { notified.push_back(sender->FileName); };
        player.FileName = Folder("long.wav");
        player.Open();
        player.Play();
        ASSERT_TRUE(WaitFor([&] { return player.Mode() == TMPModes::mpPlaying; }, 5000));
        Spin(300);
        switch (interrupt) {
        case Interrupt::Stop:
            player.Stop();
            break;
        case Interrupt::Close:
            player.Close();
            break;
        case Interrupt::Replace:
            player.Close();
            player.FileName = Folder("tone.wav");
            player.Open();
            player.Play();
            break;
        }
        // Longer than the interrupted file would have played on.
        Spin(3500);
        if (interrupt == Interrupt::Replace)
            EXPECT_EQ(notified, std::vector<std::string>{Folder("tone.wav")});
        else
            EXPECT_TRUE(notified.empty());
    }
}
