// libmpegdll through its C entries, decoding into WAV files (device 2): what
// it decodes, the modes, positions, stream mode, priorities and errors.
#include "MpegdllTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace mpegtest;

namespace {

constexpr double kTimeout = 20; // seconds for anything to end

class MpegdllTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Lib().error.empty()) << Lib().error;
        // A zero from init counts as failure.
        ASSERT_NE(Lib().init(), 0);
        // A 3 s, 440 Hz tone at the defaults: 44100 Hz, since the stream tests expect that rate
        // from it.
        tone_ = Tone(440, 3);
        ASSERT_FALSE(tone_.empty()) << "sox or lame failed";
        wav_ = TempPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".wav");
        // Names of parameterised tests hold a slash, such as "PlaysFromStartToEnd/0". Slashes are
        // replaced only after the temp folder and its separator (size + 1), so
        // "…/PlaysFromStartToEnd/0.wav" becomes "…/PlaysFromStartToEnd_0.wav", still in the temp
        // folder.
        std::replace(wav_.begin() + static_cast<std::ptrdiff_t>(TempDir().size() + 1), wav_.end(), '/', '_');
    }
    // Each test ends with deinit, so the next SetUp starts from a fresh init.
    void TearDown() override { Lib().deinit(); }

    // Plays [start, end) of the open stream into the WAV file to its end.
    Wav PlayToWav(int32_t start = 0, int32_t end = 0)
    {
        // LastError reports the most recent call, so each call's result is read right after it.
        Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
        EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
        // Play returns at once; the flag is set when playing ends, and WaitForFlag waits for it
        // within the timeout.
        EXPECT_EQ(Lib().Play(start, end, &flag_), MPEGDLL_OK);
        EXPECT_TRUE(WaitForFlag(&flag_, kTimeout));
        return ReadWav(wav_);
    }

    std::string tone_;
    std::string wav_;
    // Volatile because the playing thread sets it while the test thread reads it.
    volatile uint8_t flag_ = 0;
};

// The frames [from, from + count) of a WAV's data.
std::vector<uint8_t> Frames(const Wav &wav, size_t from, size_t count)
{
    // Both ends are clamped to the data, so a range past the end yields fewer or no bytes. For
    // example, with block_align 4, frames 44100 to 88200 are bytes 176400 to 352800.
    const size_t begin = std::min(wav.data.size(), from * wav.block_align);
    const size_t end = std::min(wav.data.size(), (from + count) * wav.block_align);
    return std::vector<uint8_t>(wav.data.begin() + static_cast<std::ptrdiff_t>(begin),
                                wav.data.begin() + static_cast<std::ptrdiff_t>(end));
}

// The largest difference between two runs of samples of the same length.
int MaxDifference(const std::vector<int16_t> &a, const std::vector<int16_t> &b)
{
    int worst = 0;
    // Only the common length is compared. The int16 values are promoted to int, so a difference of
    // up to 65535 does not overflow.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::vector<int16_t> SamplesOf(const Wav &wav, size_t from, size_t count)
{
    // The copy keeps the header fields, so samples() reads the chosen frames in the WAV's own
    // format.
    Wav part = wav;
    part.data = Frames(wav, from, count);
    return part.samples();
}

// --- Exports -----------------------------------------------------------------

TEST(MpegdllExports, ExactlyTheNineteenEntries)
{
    ASSERT_TRUE(Lib().error.empty()) << Lib().error;
    // What the dynamic symbol table defines, functions and data alike.
    const std::string listing = TempPath("symbols.txt");
    // nm lists the dynamic symbols the library defines itself, data as well as functions.
    ASSERT_TRUE(mpegtest::Run("nm -D --defined-only " + Quote(MPEGDLL_LIBRARY) + " > " + Quote(listing)));
    std::ifstream in(listing);
    std::vector<std::string> defined;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // Absolute symbols of type "A" and lines without a name are left out.
        if (!name.empty() && type != "A")
            defined.push_back(name);
    }
    std::vector<std::string> expected = EntryNames();
    std::sort(defined.begin(), defined.end());
    std::sort(expected.begin(), expected.end());
    // Both lists are sorted, so order does not matter; any extra or missing export fails.
    EXPECT_EQ(defined, expected);
}

// --- Decoding into a WAV file ------------------------------------------------

struct Format {
    int rate;
    int channels;
    int kbps;
};

class DecodeFormats : public MpegdllTest, public ::testing::WithParamInterface<Format> {};

TEST_P(DecodeFormats, WavHoldsWhatMpg123Decodes)
{
    const Format format = GetParam();
    // The tone is encoded at this case's rate, channel count and bitrate.
    const std::string mp3 = Tone(440, 3, format.rate, format.channels, format.kbps);
    ASSERT_FALSE(mp3.empty());
    Lib().OpenFile(mp3);
    ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetFrequency(), format.rate);
    EXPECT_EQ(Lib().GetLayer(), 3);
    EXPECT_EQ(Lib().GetBitrate(), format.kbps);
    // The length is in milliseconds.
    const int32_t length = Lib().GetLength();

    const Wav wav = PlayToWav();
    const Wav reference = ReferenceDecode(mp3);
    ASSERT_TRUE(reference.valid);
    // The length of what decodes (lame's gapless information is there for
    // MPEG 1 only; MPEG 2 keeps the encoder's padding).
    EXPECT_EQ(length, static_cast<int32_t>(reference.frames() * 1000 / format.rate));
    // The length is whole milliseconds of what mpg123 decodes: 132300 frames at 44100 Hz give
    // 3000. For MPEG 2 the encoder's padding may add to it, hence the 100 ms leeway around 3000.
    EXPECT_NEAR(length, 3000, 100);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, format.channels);
    EXPECT_EQ(wav.rate, static_cast<uint32_t>(format.rate));
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.block_align, format.channels * 2);
    // Bytes per second = rate × channels × 2. At 44100 Hz stereo that is 176400.
    EXPECT_EQ(wav.byte_rate, static_cast<uint32_t>(format.rate * format.channels * 2));
    EXPECT_EQ(wav.data_size, wav.data.size());
    // The RIFF size leaves out its own 8 bytes of chunk ID and size field.
    EXPECT_EQ(wav.riff_size, wav.file_size - 8);
    EXPECT_EQ(wav.data.size(), reference.data.size());
    // Bit for bit what mpg123 decodes, not merely close.
    EXPECT_TRUE(wav.data == reference.data) << "decoded samples differ from mpg123's";
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
    // At the end the position reaches the length.
    EXPECT_EQ(Lib().GetCurrentPos(), Lib().GetLength());
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
}

// 44100 and 48000 Hz are MPEG 1 rates; 22050 and 16000 Hz are MPEG 2 ones, which exercises both
// sides of the length check.
INSTANTIATE_TEST_SUITE_P(Tones, DecodeFormats,
                         ::testing::Values(Format {44100, 2, 128}, Format {22050, 1, 64}, Format {48000, 2, 192},
                                           Format {16000, 1, 32}));

struct Range {
    int32_t start;
    int32_t end;
    // An end of 0 plays to the end of the stream, and an end past it is clamped. {2500, 0} and {0,
    // 99999} give 500 and 3000 ms.
    int32_t expected_ms;
};

class PlayRanges : public MpegdllTest, public ::testing::WithParamInterface<Range> {};

TEST_P(PlayRanges, PlaysFromStartToEnd)
{
    const Range range = GetParam();
    Lib().OpenFile(tone_);
    const Wav wav = PlayToWav(range.start, range.end);
    ASSERT_TRUE(wav.valid);
    // At 44100 Hz, frames = ms × 441 / 10. For example, 1000 ms gives 44100 frames.
    EXPECT_EQ(wav.frames(), static_cast<size_t>(range.expected_ms) * 441 / 10);
    // Sample-accurate seeking: the same samples as a whole decode, give or
    // take the rounding of a seek into a frame's bit reservoir.
    const Wav reference = ReferenceDecode(tone_);
    // The range's first frame in the whole decode: 1000 ms is frame 44100.
    const size_t first = static_cast<size_t>(range.start) * 441 / 10;
    EXPECT_LE(MaxDifference(wav.samples(), SamplesOf(reference, first, wav.frames())), 64);
    // The position ends at start plus what played. For {0, 99999}, that is 0 + 3000.
    EXPECT_EQ(Lib().GetCurrentPos(), range.start + range.expected_ms);
    EXPECT_EQ(FlagValue(&flag_), 1);
}

INSTANTIATE_TEST_SUITE_P(Ranges, PlayRanges,
                         ::testing::Values(Range {1000, 2000, 1000}, Range {2500, 0, 500}, Range {0, 500, 500},
                                           Range {0, 99999, 3000}));

TEST_F(MpegdllTest, StartAtOrAfterTheEndEndsAtOnce)
{
    Lib().OpenFile(tone_);
    // A start at the length (3000) or beyond it gives an empty but valid WAV, and the mode goes to
    // ended.
    for (int32_t start : {3000, 5000}) {
        const Wav wav = PlayToWav(start, 0);
        EXPECT_TRUE(wav.valid);
        EXPECT_EQ(wav.frames(), 0u);
        EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
    }
    // An end before the start: nothing to play.
    const Wav wav = PlayToWav(2000, 1000);
    // A range whose end lies before its start also writes no frames.
    EXPECT_EQ(wav.frames(), 0u);
}

TEST_F(MpegdllTest, RestartPlaysTheSameRangeAgainAndSetsTheFlag)
{
    Lib().OpenFile(tone_);
    const Wav first = PlayToWav(1000, 2000);
    ASSERT_EQ(first.frames(), 44100u);
    // The WAV is removed so each round must write it anew; otherwise reading the first play's file
    // would pass as well.
    std::remove(wav_.c_str());
    for (int round = 0; round < 3; ++round) {
        // Restart plays the last range again and sets the flag given to Play, which was cleared
        // before the play.
        Lib().Restart();
        ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
        ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
        EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
        const Wav again = ReadWav(wav_);
        EXPECT_TRUE(again.data == first.data) << "round " << round;
    }
}

TEST_F(MpegdllTest, PlayClearsTheFlagItWillSet)
{
    flag_ = 7;
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    MemoryStream stream(ReadFile(tone_), false);
    stream.OpenIn(Lib());
    // Held reads keep the play from finishing, so the flag Play cleared is seen as 0 before it
    // could be set again.
    stream.HoldReads();
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    EXPECT_EQ(FlagValue(&flag_), 0);
    stream.ReleaseReads();
    EXPECT_TRUE(WaitForFlag(&flag_, kTimeout));
    // A Play without a flag plays all the same.
    ASSERT_EQ(Lib().Play(0, 0, nullptr), MPEGDLL_OK);
    // With no flag, the end is seen through the mode.
    EXPECT_TRUE(WaitForMode(MPEGDLL_MODE_ENDED, kTimeout));
    // 132300 frames is the whole 3 s at 44100 Hz.
    EXPECT_EQ(ReadWav(wav_).frames(), 132300u);
}

TEST_F(MpegdllTest, NamesAreCopied)
{
    std::string mp3 = tone_;
    Lib().OpenFile(mp3);
    // Both names are overwritten after the calls, yet the play still reads the tone and writes
    // wav_, so the library no longer depends on the callers' strings.
    std::fill(mp3.begin(), mp3.end(), 'x');
    std::string out = wav_;
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, out.c_str());
    std::fill(out.begin(), out.end(), 'y');
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    EXPECT_EQ(ReadWav(wav_).frames(), 132300u);
}

// --- Modes, pause, stop, seek --------------------------------------------------

TEST_F(MpegdllTest, ModesThroughTheStates)
{
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
    MemoryStream stream(ReadFile(tone_), false);
    stream.OpenIn(Lib());
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_OPENED);
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    // Held reads keep the mode at playing long enough to check it and to pause.
    stream.HoldReads();
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_PLAYING);
    Lib().Pause(0);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_PAUSED);
    Lib().Pause(0); // already paused: stays so
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_PAUSED);
    Lib().Pause(1);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_PLAYING);
    stream.ReleaseReads();
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
    // ResetPlayerMode takes ended back to opened without reopening the stream.
    Lib().ResetPlayerMode();
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_OPENED);
    Lib().Close();
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
}

TEST_F(MpegdllTest, PauseHoldsThePositionAndLosesNothing)
{
    const std::vector<uint8_t> bytes = ReadFile(tone_);
    MemoryStream stream(bytes, false);
    stream.OpenIn(Lib());
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    // Reads stop at half the file, about 1500 ms in, until released.
    stream.HoldReads(bytes.size() / 2);
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    // The pause comes only once the playing thread is blocked at that point, so the position is
    // known to lie between 500 and 2000 ms.
    ASSERT_TRUE(stream.WaitUntilHeld(kTimeout));
    Lib().Pause(0);
    stream.ReleaseReads();
    // The read in progress finishes; then the thread waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After the read in progress has finished, the position must not move for 200 ms while paused,
    // and the flag stays 0.
    const int32_t position = Lib().GetCurrentPos();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Lib().GetCurrentPos(), position);
    EXPECT_EQ(FlagValue(&flag_), 0);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_PAUSED);
    EXPECT_GT(position, 500);
    EXPECT_LT(position, 2000);
    Lib().Pause(1);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    // Pausing drops and repeats nothing: the whole output equals mpg123's decode.
    EXPECT_TRUE(ReadWav(wav_).data == ReferenceDecode(tone_).data);
}

TEST_F(MpegdllTest, SeekWhilePausedMovesThePlayingPosition)
{
    const std::vector<uint8_t> bytes = ReadFile(tone_);
    MemoryStream stream(bytes, false);
    stream.OpenIn(Lib());
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    // Held at a third, about 1000 ms in.
    stream.HoldReads(bytes.size() / 3);
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    ASSERT_TRUE(stream.WaitUntilHeld(kTimeout));
    Lib().Pause(0);
    // A seek while paused sets the position at once, and it stays at 2000 until playing goes on.
    EXPECT_EQ(Lib().Seek(2000), MPEGDLL_OK);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetCurrentPos(), 2000);
    stream.ReleaseReads();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Lib().GetCurrentPos(), 2000);
    Lib().Pause(1);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    EXPECT_EQ(Lib().GetCurrentPos(), 3000);
    // What played before the pause, then the last second.
    const Wav wav = ReadWav(wav_);
    const Wav reference = ReferenceDecode(tone_);
    // The WAV holds what was decoded before the pause and then the last second, so it is at least
    // one second and less than the whole.
    ASSERT_GE(wav.frames(), 44100u);
    ASSERT_LT(wav.frames(), 132300u);
    // Its last 44100 frames match the reference's 2 s to 3 s, frames 88200 on, within the seek
    // rounding.
    EXPECT_LE(MaxDifference(SamplesOf(wav, wav.frames() - 44100, 44100), SamplesOf(reference, 88200, 44100)), 64);
}

TEST_F(MpegdllTest, SeekWhileOpenedSetsThePosition)
{
    Lib().OpenFile(tone_);
    EXPECT_EQ(Lib().Seek(1234), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetCurrentPos(), 1234);
    // Seeks are clamped: -5 gives 0 and 100000 gives the length, 3000, with no error.
    EXPECT_EQ(Lib().Seek(-5), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetCurrentPos(), 0);
    EXPECT_EQ(Lib().Seek(100000), MPEGDLL_OK);
    EXPECT_EQ(Lib().GetCurrentPos(), 3000);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_OPENED);
}

TEST_F(MpegdllTest, StopAndCloseWhilePlayingAgainAndAgain)
{
    // Long enough that a stop mostly comes while it decodes.
    const std::string mp3 = Tone(440, 20);
    ASSERT_FALSE(mp3.empty());
    // A fixed seed makes the random waits of up to 20 ms the same on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        Lib().OpenFile(mp3);
        ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
        Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
        ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
        // Even rounds stop and then close; odd rounds close straight from playing.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        const double start = Now();
        if (round % 2 == 0) {
            Lib().Stop();
            const int32_t stopped = Lib().LastError();
            // Stopped, or it had ended just before.
            const int32_t mode = Lib().GetPlayerMode();
            ASSERT_TRUE(mode == MPEGDLL_MODE_OPENED || mode == MPEGDLL_MODE_ENDED) << mode;
            // The flag is set exactly when the play ended on its own before the stop.
            EXPECT_EQ(mode == MPEGDLL_MODE_ENDED, FlagValue(&flag_) == 1);
            // Stop reports success when it stopped a play, and a mode error when the play had
            // already ended.
            EXPECT_EQ(stopped, mode == MPEGDLL_MODE_OPENED ? MPEGDLL_OK : MPEGDLL_ERROR_MODE);
            // The WAV file is whole up to where it stopped.
            const Wav wav = ReadWav(wav_);
            ASSERT_TRUE(wav.valid);
            EXPECT_EQ(wav.data_size, wav.data.size());
            EXPECT_EQ(wav.riff_size, wav.file_size - 8);
            // The position is the WAV's length in ms: frames × 10 / 441, so 44100 frames give
            // 1000.
            EXPECT_EQ(Lib().GetCurrentPos(), static_cast<int32_t>(wav.frames() * 10 / 441));
        }
        Lib().Close();
        EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
        // Each round's stop and close must take less than 2 s.
        EXPECT_LT(SecondsSince(start), 2.0);
    }
}

TEST_F(MpegdllTest, PlayWhilePlayingStartsOver)
{
    MemoryStream stream(ReadFile(tone_), false);
    stream.OpenIn(Lib());
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    stream.HoldReads();
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    ASSERT_TRUE(stream.WaitUntilHeld(kTimeout));
    Lib().Pause(0);
    stream.ReleaseReads();
    // The second Play replaces the paused one and writes the same WAV file anew.
    volatile uint8_t second = 0;
    ASSERT_EQ(Lib().Play(1000, 2000, &second), MPEGDLL_OK);
    ASSERT_TRUE(WaitForFlag(&second, kTimeout));
    EXPECT_EQ(FlagValue(&flag_), 0) << "a stopped play sets no flag";
    // Only the second range is in the file: 1000 to 2000 ms, 44100 frames.
    EXPECT_EQ(ReadWav(wav_).frames(), 44100u);
}

TEST_F(MpegdllTest, DeinitWhilePlayingStopsAndInitStartsAfresh)
{
    MemoryStream stream(ReadFile(tone_), false);
    stream.OpenIn(Lib());
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    Lib().Pause(0);
    // Deinit while paused closes the stream through its close callback, once.
    Lib().deinit();
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
    EXPECT_EQ(stream.closes.load(), 1);
    // Before init, entries refuse.
    Lib().OpenFile(tone_);
    // Before init is called again, OpenFile refuses with a mode error and the mode stays closed.
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_MODE);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
    ASSERT_NE(Lib().init(), 0);
    Lib().OpenFile(tone_);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    EXPECT_EQ(PlayToWav().frames(), 132300u);
}

// --- Stream mode ---------------------------------------------------------------

class StreamModes : public MpegdllTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamModes, DecodesLikeAFile)
{
    // true makes the stream non-seekable.
    const bool nonseekable = GetParam();
    MemoryStream stream(ReadFile(tone_), nonseekable);
    stream.OpenIn(Lib());
    ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
    // Opening calls the open callback exactly once.
    EXPECT_EQ(stream.opens.load(), 1);
    EXPECT_EQ(Lib().GetFrequency(), 44100);
    // Without a file to measure, the length may be off by up to 30 ms.
    EXPECT_NEAR(Lib().GetLength(), 3000, 30);
    const Wav wav = PlayToWav();
    EXPECT_TRUE(wav.data == ReferenceDecode(tone_).data);
    if (nonseekable) {
        // A non-seekable stream must play without any call to its seek callback.
        EXPECT_EQ(stream.seeks.load(), 0) << "a non-seekable stream was asked to seek";
    }
    Lib().Close();
    EXPECT_EQ(stream.closes.load(), 1);
    EXPECT_FALSE(stream.wrong_context.load());
}

TEST_P(StreamModes, RangesAndRestart)
{
    const bool nonseekable = GetParam();
    MemoryStream stream(ReadFile(tone_), nonseekable);
    stream.OpenIn(Lib());
    const Wav reference = ReferenceDecode(tone_);
    const Wav middle = PlayToWav(1000, 2000);
    ASSERT_EQ(middle.frames(), 44100u);
    // The middle second matches the whole decode from frame 44100, within seek rounding.
    EXPECT_LE(MaxDifference(middle.samples(), SamplesOf(reference, 44100, 44100)), 64);
    Lib().Restart();
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    EXPECT_TRUE(ReadWav(wav_).data == middle.data);
    // A non-seekable stream goes back to its start through the restart
    // callback, and plays forward from there.
    EXPECT_EQ(stream.restarts.load() > 0, nonseekable);
    const Wav whole = PlayToWav();
    EXPECT_TRUE(whole.data == reference.data);
    EXPECT_FALSE(stream.wrong_context.load());
}

INSTANTIATE_TEST_SUITE_P(Seekable, StreamModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Test names end in "Seekable" or "NonSeekable" instead of 0 and 1.
                             return info.param ? "NonSeekable" : "Seekable";
                         });

TEST_F(MpegdllTest, NonSeekableStreamRefusesToSeek)
{
    MemoryStream stream(ReadFile(tone_), true);
    stream.OpenIn(Lib());
    // A seek on a non-seekable stream is refused with its own error, which LastError repeats.
    EXPECT_EQ(Lib().Seek(1000), MPEGDLL_ERROR_NOT_SEEKABLE);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_NOT_SEEKABLE);
    PlayToWav();
    // Without a way back to its start, it cannot play again from there.
    stream.SetRestartWorks(false);
    // Once played to its end, with the restart callback failing, neither Play from 0 nor Restart
    // can go back; the mode stays ended and no seek is attempted.
    EXPECT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_ERROR_NOT_SEEKABLE);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_NOT_SEEKABLE);
    Lib().Restart();
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_NOT_SEEKABLE);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
    EXPECT_EQ(stream.seeks.load(), 0);
}

TEST_F(MpegdllTest, NonSeekableStreamWithoutRestartCallback)
{
    MemoryStream stream(ReadFile(tone_), true);
    // With no restart callback at all, the first play from the start works, but a second play has
    // no way back.
    stream.with_restart = false;
    stream.OpenIn(Lib());
    ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_EQ(PlayToWav().frames(), 132300u);
    EXPECT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_ERROR_NOT_SEEKABLE);
}

TEST_F(MpegdllTest, ReadFailureEndsThePlayWithAnInputError)
{
    const std::vector<uint8_t> bytes = ReadFile(tone_);
    MemoryStream stream(bytes, true);
    // Reads fail from halfway through the stream on.
    stream.FailReadsFrom(bytes.size() / 2);
    stream.OpenIn(Lib());
    ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
    const Wav wav = PlayToWav();
    // The play ended with its flag set; each query reports its own success.
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
    // The input error ends the play, yet LastError reads OK because each query sets the error for
    // its own call.
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_GT(Lib().GetCurrentPos(), 1000);
    EXPECT_EQ(Lib().GetFrequency(), 44100);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    EXPECT_TRUE(wav.valid);
    // Between 1 s and 3 s was written before reads failed.
    EXPECT_GT(wav.frames(), 44100u);
    EXPECT_LT(wav.frames(), 132300u);
}

TEST_F(MpegdllTest, StreamThatCannotBeReadDoesNotOpen)
{
    MemoryStream stream(ReadFile(tone_), false);
    stream.FailReadsFrom(0);
    stream.OpenIn(Lib());
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_INPUT);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
    // A failed open still closes what the open callback opened.
    EXPECT_EQ(stream.closes.load(), 1) << "what the open callback opened is closed again";
    // No read callback at all.
    Lib().Open(nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A null read callback is refused with an input error.
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_INPUT);
}

// --- Priorities ----------------------------------------------------------------

struct ThreadState {
    // found is set only when a thread of that name was read.
    bool found = false;
    int nice = 0;
    int policy = 0;
};

// The playing thread, found by its name in /proc.
ThreadState PlayingThread()
{
    ThreadState state;
    // /proc/self/task holds one folder per thread of this process.
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return state;
    while (dirent *entry = readdir(tasks)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        // The playing thread is told apart from the others by its name.
        if (name != "mpegdll-play")
            continue;
        std::ifstream stat(task + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the name in parentheses; nice is field 19, policy 41.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> values((std::istream_iterator<std::string>(fields)),
                                        std::istream_iterator<std::string>());
        // At least 39 values are needed to reach values[38].
        if (values.size() >= 39) {
            state.found = true;
            state.nice = std::stoi(values[19 - 3]);
            state.policy = std::stoi(values[41 - 3]);
        }
    }
    closedir(tasks);
    return state;
}

// Whether this process may lower a thread's nice value below its own.
bool MayRaisePriority()
{
    bool allowed = false;
    // The probe lowers only its own thread's nice value, by giving its thread ID to setpriority,
    // so the process's priority is not touched. Success means the test may expect priorities above
    // normal.
    std::thread probe([&] {
        const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
        allowed = setpriority(PRIO_PROCESS, static_cast<id_t>(tid), getpriority(PRIO_PROCESS, 0) - 1) == 0;
    });
    probe.join();
    return allowed;
}

struct PriorityCase {
    int32_t level;
    // Added to the caller's nice value; ignored when idle is set, since idle expects 19 with
    // SCHED_IDLE.
    int nice_step; // from normal
    bool idle;
};

class Priorities : public MpegdllTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(Priorities, PlayingThreadRunsAtTheLevel)
{
    const PriorityCase level = GetParam();
    errno = 0;
    const int normal = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    // For example, from nice 0, lowest gives 10 and time critical gives -20; from 15, lowest gives
    // 19 after clamping to [-20, 19].
    int expected = level.idle ? 19 : std::clamp(normal + level.nice_step, -20, 19);
    // When a lower nice value is not permitted, the thread is expected to stay at normal.
    if (expected < normal && !MayRaisePriority())
        expected = normal; // above normal is not allowed here: normal it is

    MemoryStream stream(ReadFile(tone_), false);
    stream.OpenIn(Lib());
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    Lib().SetPriority(level.level);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    stream.HoldReads();
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    ASSERT_TRUE(stream.WaitUntilHeld(kTimeout));
    // Read while reads are held, so the playing thread is alive and at its level.
    const ThreadState state = PlayingThread();
    stream.ReleaseReads();
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.nice, expected);
    EXPECT_EQ(state.policy, level.idle ? SCHED_IDLE : SCHED_OTHER);
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
    // The caller's own priority is untouched.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), normal);
}

INSTANTIATE_TEST_SUITE_P(Levels, Priorities,
                         ::testing::Values(PriorityCase {MPEGDLL_PRIORITY_IDLE, 0, true},
                                           PriorityCase {MPEGDLL_PRIORITY_LOWEST, 10, false},
                                           PriorityCase {MPEGDLL_PRIORITY_BELOW_NORMAL, 5, false},
                                           PriorityCase {MPEGDLL_PRIORITY_NORMAL, 0, false},
                                           PriorityCase {MPEGDLL_PRIORITY_ABOVE_NORMAL, -5, false},
                                           PriorityCase {MPEGDLL_PRIORITY_HIGHEST, -10, false},
                                           PriorityCase {MPEGDLL_PRIORITY_TIME_CRITICAL, -20, false}));

TEST_F(MpegdllTest, PriorityChangesWhilePlaying)
{
    const int normal = getpriority(PRIO_PROCESS, 0);
    MemoryStream stream(ReadFile(tone_), false);
    stream.OpenIn(Lib());
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    stream.HoldReads();
    ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    ASSERT_TRUE(stream.WaitUntilHeld(kTimeout));
    EXPECT_EQ(PlayingThread().nice, normal);
    Lib().SetPriority(MPEGDLL_PRIORITY_LOWEST);
    // The level set while playing reaches the running thread: ten steps down, at most 19.
    EXPECT_EQ(PlayingThread().nice, std::min(normal + 10, 19));
    stream.ReleaseReads();
    ASSERT_TRUE(WaitForFlag(&flag_, kTimeout));
}

// --- Errors --------------------------------------------------------------------

TEST_F(MpegdllTest, EntriesThatNeedAStreamRefuseWithoutOne)
{
    struct Case {
        const char *name;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"Play", [this] { EXPECT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_ERROR_MODE); }},
        {"Pause", [] { Lib().Pause(0); }},
        {"continue", [] { Lib().Pause(1); }},
        {"Stop", [] { Lib().Stop(); }},
        {"Restart", [] { Lib().Restart(); }},
        {"Close", [] { Lib().Close(); }},
        {"ResetPlayerMode", [] { Lib().ResetPlayerMode(); }},
        {"Seek", [] { EXPECT_EQ(Lib().Seek(0), MPEGDLL_ERROR_MODE); }},
        {"GetFrequency", [] { EXPECT_EQ(Lib().GetFrequency(), 0); }},
        {"GetBitrate", [] { EXPECT_EQ(Lib().GetBitrate(), 0); }},
        {"GetLayer", [] { EXPECT_EQ(Lib().GetLayer(), 0); }},
        {"GetLength", [] { EXPECT_EQ(Lib().GetLength(), 0); }},
        {"GetCurrentPos", [] { EXPECT_EQ(Lib().GetCurrentPos(), 0); }},
    };
    for (const Case &c : cases) {
        // SetPriority needs no stream and sets LastError to OK, so the mode error seen next comes
        // from the call under test.
        Lib().SetPriority(MPEGDLL_PRIORITY_NORMAL); // leaves 0
        ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
        c.call();
        EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_MODE) << c.name;
    }
    // The mode is always there to ask for.
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
}

TEST_F(MpegdllTest, EntriesThatNeedPlayingRefuseWhenOpened)
{
    Lib().OpenFile(tone_);
    // Unary + turns each captureless lambda into a plain function pointer, so the list has one
    // element type.
    for (auto call : {+[] { Lib().Pause(0); }, +[] { Lib().Pause(1); }, +[] { Lib().Stop(); },
                      +[] { Lib().Restart(); }}) {
        Lib().SetPriority(MPEGDLL_PRIORITY_NORMAL);
        call();
        EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_MODE);
    }
    // Playing to the end reaches the ended mode, which is refused like opened.
    PlayToWav();
    // Ended is not playing either.
    Lib().Stop();
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_MODE);
    Lib().Pause(0);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_MODE);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
}

struct BadInput {
    const char *name;
    std::function<std::string()> make;
};

class InputsThatDoNotOpen : public MpegdllTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(InputsThatDoNotOpen, OpenReportsAnInputError)
{
    // The input is built anew for each case.
    const std::string path = GetParam().make();
    const double start = Now();
    Lib().OpenFile(path);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_INPUT);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
    // Each bad input must be refused within 5 s.
    EXPECT_LT(SecondsSince(start), 5.0);
    // A failed open leaves nothing open, so Play is a mode error.
    EXPECT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_ERROR_MODE);
}

INSTANTIATE_TEST_SUITE_P(
    Files, InputsThatDoNotOpen,
    ::testing::Values(
        BadInput {"Missing", [] { return TempPath("no-such-file.mp3"); }},
        BadInput {"Folder", [] { return TempDir(); }},
        BadInput {"Empty",
                  [] {
                      WriteFile(TempPath("empty.mp3"), {});
                      return TempPath("empty.mp3");
                  }},
        BadInput {"Text",
                  [] {
                      std::string text;
                      // 40 characters, 2000 times: 80000 bytes of text.
                      for (int i = 0; i < 2000; ++i)
                          text += "This is a text file, not an MP3 at all. ";
                      WriteFile(TempPath("text.mp3"), std::vector<uint8_t>(text.begin(), text.end()));
                      return TempPath("text.mp3");
                  }},
        BadInput {"NullName", [] { return std::string(); }}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return info.param.name; });

TEST_F(MpegdllTest, RandomBytesNeitherCrashNorHang)
{
    std::mt19937 random(99);
    // Sizes from one byte to 200000, from a fixed seed so runs repeat.
    for (size_t size : {1u, 100u, 4096u, 200000u}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t &byte : bytes)
            byte = static_cast<uint8_t>(random());
        const std::string path = TempPath("random.mp3");
        ASSERT_TRUE(WriteFile(path, bytes));
        Lib().OpenFile(path);
        const int32_t error = Lib().LastError();
        // The bytes may or may not be taken for MPEG audio; a refusal may only be an input error.
        if (error != MPEGDLL_OK) {
            EXPECT_EQ(error, MPEGDLL_ERROR_INPUT) << size;
            continue;
        }
        // Taken for MPEG audio: whatever it makes of it ends.
        Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
        ASSERT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
        // Whatever is decoded, the play must end and leave a valid WAV.
        EXPECT_TRUE(WaitForFlag(&flag_, kTimeout)) << size;
        EXPECT_TRUE(ReadWav(wav_).valid);
        Lib().Close();
    }
}

TEST_F(MpegdllTest, TruncatedFilePlaysWhatItHas)
{
    std::vector<uint8_t> bytes = ReadFile(tone_);
    // 60 % of the file plus 7 bytes.
    bytes.resize(bytes.size() * 6 / 10 + 7); // cut inside a frame
    const std::string path = TempPath("truncated.mp3");
    ASSERT_TRUE(WriteFile(path, bytes));
    Lib().OpenFile(path);
    ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
    const Wav wav = PlayToWav();
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    // 60 % of 3 s is about 1.8 s.
    EXPECT_NEAR(wav.frames() / 44100.0, 1.8, 0.1);
    // What it has is what a whole decode has there.
    const Wav reference = ReferenceDecode(tone_);
    // The last 2304 frames, two MP3 frames of 1152 samples, are left out of the comparison as
    // those nearest the cut; all before them must match exactly.
    ASSERT_GT(wav.frames(), 2304u);
    const size_t compare = wav.frames() - 2304;
    EXPECT_TRUE(Frames(wav, 0, compare) == Frames(reference, 0, compare));
}

TEST_F(MpegdllTest, DamagedMiddlePlaysOn)
{
    std::vector<uint8_t> bytes = ReadFile(tone_);
    std::mt19937 random(7);
    // 3000 bytes from the middle are overwritten with random ones.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i)
        bytes[i] = static_cast<uint8_t>(random());
    const std::string path = TempPath("damaged.mp3");
    ASSERT_TRUE(WriteFile(path, bytes));
    Lib().OpenFile(path);
    ASSERT_EQ(Lib().LastError(), MPEGDLL_OK);
    const Wav wav = PlayToWav();
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_ENDED);
    // More than 2.5 s comes out, so decoding carries on after the damage.
    EXPECT_TRUE(wav.valid);
    // It finds its way back after the damage (about 0.2 s of it).
    EXPECT_GT(wav.frames(), 44100u * 5 / 2);
    // Up to the damage, the samples are whole.
    const Wav reference = ReferenceDecode(tone_);
    // The first second, well before the damage, is bit for bit the whole decode.
    EXPECT_TRUE(Frames(wav, 0, 44100) == Frames(reference, 0, 44100));
}

TEST_F(MpegdllTest, UnusableWavPathIsAnOutputError)
{
    Lib().OpenFile(tone_);
    // A folder that does not exist, a folder, and an empty name are each refused on choosing and
    // again at Play, and the mode stays opened.
    for (const std::string &path : {TempPath("no-such-folder/out.wav"), TempDir(), std::string()}) {
        Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, path.c_str());
        EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_OUTPUT) << path;
        EXPECT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_ERROR_OUTPUT) << path;
        EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_OUTPUT);
        EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_OPENED);
    }
    // A null file name is refused as well.
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, nullptr);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_OUTPUT);
    // Device codes other than 0 and 2 are refused, leaving the choice as it was.
    Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, wav_.c_str());
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    // Refused device codes leave the PCM file chosen before them in place, so the play below
    // writes wav_.
    for (int32_t device : {1, 3, -1}) {
        Lib().SetOutputDevice(device, wav_.c_str());
        EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_OUTPUT) << device;
    }
    EXPECT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_OK);
    EXPECT_TRUE(WaitForFlag(&flag_, kTimeout));
    EXPECT_EQ(ReadWav(wav_).frames(), 132300u);
}

TEST_F(MpegdllTest, DefaultDeviceWithoutSoundFailsFast)
{
    // The test only runs where there is no sound device node.
    if (access("/dev/snd", F_OK) == 0 || access("/dev/dsp", F_OK) == 0)
        GTEST_SKIP() << "a sound card is there to play on";
    // No sound server at this address, and no sound card: nothing to play on.
    const char *saved = getenv("PULSE_SERVER");
    // The old value is kept so it can be put back at the end.
    const std::string old = saved ? saved : "";
    // The sound server is pointed at a socket that does not exist, so no server can answer.
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    Lib().OpenFile(tone_);
    Lib().SetOutputDevice(MPEGDLL_DEVICE_DEFAULT, nullptr);
    // Choosing the default device succeeds; the failure comes at Play, within 3 s, and the mode
    // stays opened.
    EXPECT_EQ(Lib().LastError(), MPEGDLL_OK);
    const double start = Now();
    EXPECT_EQ(Lib().Play(0, 0, &flag_), MPEGDLL_ERROR_OUTPUT);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(Lib().LastError(), MPEGDLL_ERROR_OUTPUT);
    EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_OPENED);
    // PULSE_SERVER is put back as it was, or removed if it was not set.
    if (saved)
        setenv("PULSE_SERVER", old.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

} // namespace
