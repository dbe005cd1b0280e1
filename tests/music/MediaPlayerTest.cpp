// The media player over QMediaPlayer: the formats it plays, the files it
// refuses to open, and the notification that only a finished play sends.

#include "AudioSupport.h"
#include "QtTestSupport.h"
#include "TestSupport.h"
#include "music/MediaPlayer.h"

#include <QElapsedTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using testsupport::Spin;
using testsupport::WaitFor;

namespace {

// One music file on a slow source: tests/support/slow_file_fs.py serves it
// over FUSE in a folder of its own, for the life of this object. Its first
// few KB come at once; every later read waits a second and brings at most
// 16 KB, and the tone is followed by zeros up to 2 GiB, so no framework gets
// through it, nor finds its end, in a test's time. The folder is unmounted
// when this goes, whatever happened meanwhile.
class SlowFileMount {
public:
    SlowFileMount(const std::string &source, const std::string &folder)
        : m_folder(folder)
        , m_log(folder + ".log")
        , m_file(folder + "/" + std::filesystem::path(source).filename().string())
    {
        std::filesystem::create_directories(folder);
        // Debian's own Python, which has python3-fusepy; another python3 may
        // come first on the PATH.
        std::vector<std::string> arguments = {"/usr/bin/python3", SLOW_FILE_FS, source, folder,
                                              "--size", std::to_string(2ull << 30), "--fast", "4096",
                                              "--delay", "1", "--chunk", "16384", "--trace"};
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return;
            }
            std::error_code error;
            if (std::filesystem::is_regular_file(m_file, error)) {
                m_mounted = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~SlowFileMount()
    {
        if (m_pid > 0) {
            // The helper unmounts on SIGTERM, once the read it serves is done.
            kill(m_pid, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            bool ended = false;
            while (!(ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!ended) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (StillMounted())
            testsupport::Run("fusermount -u -z -q " + testsupport::Quote(m_folder) + " 2>/dev/null || umount -l "
                             + testsupport::Quote(m_folder) + " 2>/dev/null");
    }

    SlowFileMount(const SlowFileMount &) = delete;
    SlowFileMount &operator=(const SlowFileMount &) = delete;

    bool Mounted() const { return m_mounted; }
    // No /dev/fuse here, or no permission to mount.
    bool Unavailable() const { return m_exitCode == 77; }
    std::string File() const { return m_file; }
    // What the helper wrote (each read the file got, when), and how it ended
    // if it did.
    std::string Messages() const
    {
        std::string messages = testsupport::ReadFile(m_log);
        if (m_exitCode >= 0)
            messages += "(exit " + std::to_string(m_exitCode) + ")";
        return messages;
    }

private:
    bool StillMounted() const
    {
        struct stat folder {};
        struct stat parent {};
        if (stat(m_folder.c_str(), &folder) != 0)
            return errno == ENOTCONN;
        return stat((m_folder + "/..").c_str(), &parent) == 0 && folder.st_dev != parent.st_dev;
    }

    std::string m_folder;
    std::string m_log;
    std::string m_file;
    pid_t m_pid = -1;
    int m_exitCode = -1;
    bool m_mounted = false;
};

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
    // A music file on a slow source, as on a disk that sleeps or a share far
    // away: whichever media framework reads it is still at it when the play
    // is stopped. The show waits for none of that: opening the file and
    // starting its play return at once, stopping and closing too, and the
    // dropped play never reports an end that would start the next file.
    SlowFileMount slow(Folder("tone.ogg"), Folder("slow"));
    if (slow.Unavailable())
        GTEST_SKIP() << "FUSE cannot be mounted here: " << slow.Messages();
    ASSERT_TRUE(slow.Mounted()) << slow.Messages();
    for (bool closeOnly : {false, true}) {
        SCOPED_TRACE(closeOnly ? "closed" : "stopped and closed");
        TMediaPlayer player;
        int notified = 0;
        player.OnNotify = [&](TMediaPlayer *) { ++notified; };
        player.FileName = slow.File();
        QElapsedTimer clock;
        clock.start();
        player.Open();
        player.Play();
        EXPECT_LT(clock.elapsed(), 3000) << slow.Messages();
        Spin(1500);
        clock.restart();
        if (!closeOnly)
            player.Stop();
        player.Close();
        // At most the read in hand is waited for, a second.
        EXPECT_LT(clock.elapsed(), 3000) << slow.Messages();
        EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
        // A notification on its way when the play was dropped would come now.
        Spin(2000);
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
