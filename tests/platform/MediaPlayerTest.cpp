// The media player over QMediaPlayer: the formats it plays, the files it
// refuses to open, and the notification that only a finished play sends.

#include "AudioSupport.h"
#include "QtTestSupport.h"
#include "TestSupport.h"
#include "platform/MediaPlayer.h"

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
    testsupport::WriteFile(Folder("garbage.flac"), "fLaC" + std::string(3000, '\x7f'));

    // Missing files are refused by Open; what no decoder can read is found
    // out while the file is read, and its play ends without a sound.
    const std::pair<const char *, bool> cases[] = {
        {"missing.wav", true}, {"folder.wav", true}, {"junk.wav", false}, {"empty.ogg", false}, {"garbage.flac", false},
    };
    for (const auto &[name, refusedAtOpen] : cases) {
        SCOPED_TRACE(name);
        TMediaPlayer player;
        int notified = 0;
        player.OnNotify = [&](TMediaPlayer *) { ++notified; };
        player.FileName = Folder(name);
        if (refusedAtOpen) {
            EXPECT_THROW(player.Open(), TMediaPlayerError);
            EXPECT_THROW(player.Play(), TMediaPlayerError);
        } else {
            player.Open();
            player.Play();
            EXPECT_TRUE(WaitFor([&] { return player.Mode() == TMPModes::mpNotReady; }, 10000));
            EXPECT_THROW(player.Play(), TMediaPlayerError);
        }
        EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
        Spin(300);
        EXPECT_EQ(notified, 0);
    }
}

TEST_F(MediaPlayerTest, NothingWaitsForAFileThatReadsSlowly)
{
    // An Ogg file with a long empty tail: the framework searches it for the
    // stream's end for over a minute before the file counts as read.
    const std::string slow = Folder("slow.ogg");
    std::filesystem::copy_file(Folder("tone.ogg"), slow, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(slow, 2ull << 30);
    for (bool closeOnly : {false, true}) {
        SCOPED_TRACE(closeOnly ? "closed" : "stopped and closed");
        TMediaPlayer player;
        int notified = 0;
        player.OnNotify = [&](TMediaPlayer *) { ++notified; };
        player.FileName = slow;
        QElapsedTimer clock;
        clock.start();
        player.Open();
        player.Play();
        // Waiting for the file took up to 10 s before; now it is a moment.
        EXPECT_LT(clock.elapsed(), 3000);
        Spin(1500);
        clock.restart();
        if (!closeOnly)
            player.Stop();
        player.Close();
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
        EXPECT_EQ(notified, 0);
    }
    std::filesystem::remove(slow);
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
