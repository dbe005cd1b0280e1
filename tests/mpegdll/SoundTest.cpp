// libmpegdll on the default device: real sound through the PulseAudio
// server, recorded from the null sink's monitor.
#include "MpegdllTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

using namespace mpegtest;

namespace {

constexpr double kTimeout = 20;
constexpr int kLoud = 3000; // the tones play at half of full scale

bool SoundServerAnswers()
{
    return Run("pactl info > /dev/null 2>&1");
}

// Records the null sink's monitor into a WAV file while it lives.
class Recording {
public:
    explicit Recording(const std::string &path) : path_(path)
    {
        const std::vector<std::string> args = {"parec", "-d", "nullsink.monitor", "--latency-msec=20",
                                               "--format=s16le", "--rate=44100", "--channels=2",
                                               "--file-format=wav", path};
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "parec", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        // Let it connect before anything plays.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Recording() { Finish(); }

    bool started() const { return pid_ > 0; }

    Wav Finish()
    {
        if (pid_ > 0) {
            // What the server still holds reaches the monitor first.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(pid_, SIGINT);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return ReadWav(path_);
    }

private:
    std::string path_;
    pid_t pid_ = -1;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SoundServerAnswers())
            GTEST_SKIP() << "no PulseAudio server answers";
        ASSERT_TRUE(Lib().error.empty()) << Lib().error;
        ASSERT_NE(Lib().init(), 0);
        tone_ = Tone(440, 3);
        ASSERT_FALSE(tone_.empty());
        Lib().OpenFile(tone_);
        ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
        Lib().SetOutputDevice(MPEGDLL_DEVICE_DEFAULT, nullptr);
        ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
    }
    void TearDown() override
    {
        if (Lib().error.empty())
            Lib().deinit();
    }

    std::string Recorded(const char *name) const { return TempPath(std::string("recorded-") + name + ".wav"); }

    std::string tone_;
    volatile uint8_t flag_ = 0;
};

TEST_F(SoundTest, PlaysTheToneInRealTime)
{
    Recording recording(Recorded("tone"));
    ASSERT_TRUE(recording.started());
    const double start = Now();
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    EXPECT_LT(SecondsSince(start), 1.0) << "Play returns at once";
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_PLAYING);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    const double took = SecondsSince(start);
    EXPECT_GE(took, 2.8) << "three seconds of sound played faster than real time";
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
    EXPECT_EQ(Lib().GetCurrentPos(), 3000);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);

    const Wav wav = recording.Finish();
    ASSERT_TRUE(wav.valid);
    const std::vector<int16_t> samples = wav.samples();
    EXPECT_NEAR(DominantHertz(samples, wav.channels, static_cast<int>(wav.rate), kLoud), 440, 22);
    // The recording may miss the first moments, while the sink wakes up.
    const double loud = LoudSeconds(samples, wav.channels, static_cast<int>(wav.rate), kLoud);
    EXPECT_GE(loud, 2.5);
    EXPECT_LE(loud, 3.3);
}

TEST_F(SoundTest, PositionFollowsTheClock)
{
    const double start = Now();
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    int32_t last = 0;
    while (!FlagValue(&flag_) && SecondsSince(start) < kTimeout) {
        const int32_t position = Lib().GetCurrentPos();
        const double elapsed_ms = SecondsSince(start) * 1000;
        EXPECT_LE(position, elapsed_ms + 20) << "ahead of the clock";
        EXPECT_GE(position, last) << "went back";
        last = position;
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
    ASSERT_TRUE(FlagValue(&flag_));
    EXPECT_EQ(Lib().GetCurrentPos(), 3000);
}

TEST_F(SoundTest, StopAndCloseArePrompt)
{
    for (int wait_ms : {0, 150, 400, 900, 1600, 2300}) {
        if (Lib().GetPlayerMode() == MPEGDLL_MODE_CLOSED)
            Lib().OpenFile(tone_);
        const double start = Now();
        ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        const double stopping = Now();
        const bool close = wait_ms % 2 == 1;
        if (close)
            Lib().Close();
        else
            Lib().Stop();
        EXPECT_LT(SecondsSince(stopping), 1.0) << "after " << wait_ms << " ms";
        EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
        EXPECT_EQ(Lib().GetPlayerMode(), close ? MPEGDLL_MODE_CLOSED : MPEGDLL_MODE_OPENED);
        EXPECT_EQ(FlagValue(&flag_), 0);
        if (!close) {
            EXPECT_LE(Lib().GetCurrentPos(), SecondsSince(start) * 1000);
        }
    }
}

TEST_F(SoundTest, EndComesOnceTheLastSamplesWereHeard)
{
    // The next file may follow at once and closes the stream, which drops
    // what the sound server still holds: nothing of the tone may be left,
    // also where the device starts late. A null sink woken up from
    // suspension renders up to two seconds ahead at first, and hears what it
    // is given that much late; two seconds and a half later it keeps the
    // recorder's pace.
    struct Case {
        const char *what;
        bool woken;
        int wait_ms;
        double least_s; // of the 3 s tone; 10 ms blocks at its edges may fall short of loud
    } cases[] = {{"a device that keeps pace", false, 2500, 2.95}, {"a device that starts late", true, 300, 2.9}};
    for (const Case &c : cases) {
        if (Lib().GetPlayerMode() == MPEGDLL_MODE_CLOSED)
            Lib().OpenFile(tone_);
        if (c.woken) {
            ASSERT_TRUE(mpegtest::Run("pactl suspend-sink nullsink 1 && pactl suspend-sink nullsink 0"));
        }
        Recording recording(Recorded(c.woken ? "end-late" : "end"));
        ASSERT_TRUE(recording.started());
        std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
        ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
        ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
        Lib().Close();
        EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);

        const Wav wav = recording.Finish();
        ASSERT_TRUE(wav.valid);
        const double loud = LoudSeconds(wav.samples(), wav.channels, static_cast<int>(wav.rate), kLoud);
        EXPECT_GE(loud, c.least_s) << c.what;
        EXPECT_LE(loud, 3.1) << c.what;
    }
}

TEST_F(SoundTest, PauseLosesNothing)
{
    Recording recording(Recorded("pause"));
    ASSERT_TRUE(recording.started());
    const double start = Now();
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const double pausing = Now();
    Lib().Pause(0);
    EXPECT_LT(SecondsSince(pausing), 1.0);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_PAUSED);
    const int32_t held = Lib().GetCurrentPos();
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(Lib().GetCurrentPos(), held);
    EXPECT_EQ(FlagValue(&flag_), 0);
    Lib().Pause(1);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_PLAYING);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    EXPECT_GE(SecondsSince(start), 3.0 + 0.7 - 0.2);

    // The three seconds were heard, none twice.
    const Wav wav = recording.Finish();
    ASSERT_TRUE(wav.valid);
    const std::vector<int16_t> samples = wav.samples();
    const double loud = LoudSeconds(samples, wav.channels, static_cast<int>(wav.rate), kLoud);
    EXPECT_GE(loud, 2.5);
    EXPECT_LE(loud, 3.3);
}

TEST_F(SoundTest, SeekWhilePlayingSkipsAhead)
{
    Recording recording(Recorded("seek"));
    ASSERT_TRUE(recording.started());
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    // Well into the sound, which the device starts late.
    const double start = Now();
    while (Lib().GetCurrentPos() < 500 && SecondsSince(start) < kTimeout)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Lib().Seek(2500), MPEGDLL_OK);
    const int32_t after = Lib().GetCurrentPos();
    EXPECT_GE(after, 2500);
    EXPECT_LT(after, 2600);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    EXPECT_EQ(Lib().GetCurrentPos(), 3000);
    // About half a second, then the last half second: far from three.
    const Wav wav = recording.Finish();
    ASSERT_TRUE(wav.valid);
    const double loud = LoudSeconds(wav.samples(), wav.channels, static_cast<int>(wav.rate), kLoud);
    EXPECT_GE(loud, 0.6);
    EXPECT_LE(loud, 1.9);
}

TEST_F(SoundTest, RestartPlaysAgain)
{
    ASSERT_EQ(Lib().Play(2000, 2600, &flag_), MPEGDLL_OK);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    const double start = Now();
    Lib().Restart();
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_EQ(FlagValue(&flag_), 0);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    EXPECT_GE(SecondsSince(start), 0.5);
    EXPECT_EQ(Lib().GetCurrentPos(), 2600);
}

} // namespace
