// The MPEG player component with the real decoder library, and with small
// stand-in libraries for the failures the real one cannot show.

#include "AudioSupport.h"
#include "QtTestSupport.h"
#include "TestSupport.h"
#include "music/MPEGPlay.h"

#include <QElapsedTimer>

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using testaudio::Pcm;
using testsupport::Spin;
using testsupport::WaitFor;

namespace {

// Expects body to throw TMPEGError with this text and code.
template <typename Body>
void ExpectMpegError(Body body, const std::string &text, int code)
{
    // Only TMPEGError is caught; an exception of any other type leaves the helper, and gtest
    // reports it as a failure of the whole test rather than as a wrong message.
    try {
        body();
        // Reached only when body returned normally; ADD_FAILURE is non-fatal, so a test looping
        // over cases goes on to the next one.
        ADD_FAILURE() << "no error; expected \"" << text << "\"";
    } catch (const TMPEGError &error) {
        // what() gives a const char*, but comparing it with the std::string text makes EXPECT_EQ
        // compare the characters, not the pointers.
        EXPECT_EQ(error.what(), text);
        EXPECT_EQ(error.ErrorCode, code);
    }
}

// The fixture shares one temporary folder and two generated MP3 tones across the suite; each test
// builds its own player, so tests share only these files.
class MPEGPlayTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so each tone is encoded once. An empty path from
    // MakeTone means generation failed, and the ASSERTs report that at setup.
    static void SetUpTestSuite()
    {
        s_folder = new testsupport::TempFolder();
        s_tone = testaudio::MakeTone(*s_folder / "tone.mp3", 880, 2.0);
        s_short = testaudio::MakeTone(*s_folder / "short.mp3", 660, 0.6);
        ASSERT_FALSE(s_tone.empty());
        ASSERT_FALSE(s_short.empty());
    }
    // Deletes the folder object made in SetUpTestSuite; resetting the pointer keeps Folder from
    // using a deleted one.
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    // A player with the real library loaded, polling every pollMs.
    std::unique_ptr<TMPEGPlayer> LoadedPlayer(int pollMs = 100)
    {
        auto player = std::make_unique<TMPEGPlayer>();
        player->PathToDLL = MPEGDLL_DIR;
        // UseTimer is set before SetTimerFreq because a frequency of 0 clears UseTimer, as
        // PropertiesFollowTheirRules shows; with the default 100 ms it stays on.
        player->UseTimer = true;
        player->SetTimerFreq(pollMs);
        // LoadDLL throws TMPEGError when loading fails, so a test using this helper stops there
        // instead of running with an unloaded player.
        player->LoadDLL();
        return player;
    }

    // Points the player's output into a WAV file.
    std::string ToPcmFile(TMPEGPlayer &player, const std::string &name)
    {
        const std::string out = *s_folder / name;
        // The name is stored before the device is chosen: SetOutputDevice(pcmfile) is ignored
        // while no output name is set, and wavemapper stays in place.
        player.SetOutFilename(out);
        player.SetOutputDevice(TOutputDevice::pcmfile);
        return out;
    }

    // Valid only between SetUpTestSuite and TearDownTestSuite, while s_folder points at a live
    // folder.
    static std::string Folder(const std::string &name) { return *s_folder / name; }

    // Inline statics live for the whole suite, not per test, so every test sees the same tone
    // paths.
    static inline testsupport::TempFolder *s_folder = nullptr;
    static inline std::string s_tone;  // 2 s at 880 Hz
    static inline std::string s_short; // 0.6 s at 660 Hz
};

} // namespace

// Each case fails at a different stage of loading, and each must leave the player unloaded, so a
// later Open still reports the missing library.
TEST_F(MPEGPlayTest, LoadingFailsClearly)
{
    // The folder exists but holds no library, so the load fails with code 0.
    std::filesystem::create_directories(Folder("empty"));
    struct Case {
        std::string path;
        std::string text;
        int code;
    } cases[] = {
        {Folder("empty"), "Can't load MPEG library", 0},
        {std::string(STUB_DIR) + "/stub-omit_seek", "MPEG library not loaded", 0},
        {std::string(STUB_DIR) + "/stub-init_fails", "Output device failure", 5},
    };
    for (const Case &c : cases) {
        // Labels failures with the path, since all three cases run in one test body.
        SCOPED_TRACE(c.path);
        TMPEGPlayer player;
        player.PathToDLL = c.path;
        ExpectMpegError([&] { player.LoadDLL(); }, c.text, c.code);
        EXPECT_FALSE(player.LibraryLoaded());
        ExpectMpegError([&] { player.Open(); }, "MPEG library not loaded", 0);
    }
}

TEST_F(MPEGPlayTest, LibraryIsFoundByPathOrRunPath)
{
    // The folder, the same folder with a trailing slash, and an empty string, which by the test's
    // name leaves the search to the run path; all three must load.
    for (const std::string &path : {std::string(MPEGDLL_DIR), std::string(MPEGDLL_DIR) + "/", std::string()}) {
        SCOPED_TRACE(path);
        TMPEGPlayer player;
        player.PathToDLL = path;
        player.LoadDLL();
        EXPECT_TRUE(player.LibraryLoaded());
    }
}

// This player never called LoadDLL, so each call below must throw rather than reach a library that
// isn't there.
TEST_F(MPEGPlayTest, EveryOperationButStopNeedsTheLibrary)
{
    TMPEGPlayer player;
    const std::string notLoaded = "MPEG library not loaded";
    ExpectMpegError([&] { player.Open(); }, notLoaded, 0);
    ExpectMpegError([&] { player.Play(); }, notLoaded, 0);
    ExpectMpegError([&] { player.Pause(true); }, notLoaded, 0);
    ExpectMpegError([&] { player.Restart(); }, notLoaded, 0);
    ExpectMpegError([&] { player.Close(); }, notLoaded, 0);
    ExpectMpegError([&] { player.GetPlayerMode(); }, notLoaded, 0);
    ExpectMpegError([&] { player.GetCurrentPos(); }, notLoaded, 0);
    ExpectMpegError([&] { player.GetLength(); }, notLoaded, 0);
    // Stop looks at the state first.
    ExpectMpegError([&] { player.Stop(); }, "Incorrect mode", 2);
}

TEST_F(MPEGPlayTest, PropertiesFollowTheirRules)
{
    TMPEGPlayer player;
    player.UseTimer = true;
    // A zero interval switches the timer off: UseTimer, set just above, reads false afterwards.
    player.SetTimerFreq(0);
    EXPECT_FALSE(player.UseTimer);

    // The PCM file needs a name first.
    player.SetOutputDevice(TOutputDevice::pcmfile);
    // No output name was set yet, so the request was ignored; the device stays wavemapper, whose
    // code is 0.
    EXPECT_EQ(player.OutputDevice(), TOutputDevice::wavemapper);
    EXPECT_EQ(player.DeviceCode(), 0);
    player.SetOutFilename("/tmp/out.wav");
    EXPECT_EQ(player.DeviceCode(), 0); // OutFilename only stores
    player.SetOutputDevice(TOutputDevice::pcmfile);
    EXPECT_EQ(player.OutputDevice(), TOutputDevice::pcmfile);
    // pcmfile maps to device code 2 and wavemapper to 0; switching back restores 0.
    EXPECT_EQ(player.DeviceCode(), 2);
    player.SetOutputDevice(TOutputDevice::wavemapper);
    EXPECT_EQ(player.DeviceCode(), 0);

    // Each priority paired with the number PriorityValue must give for it, from Idle at -15 to
    // TimeCritical at 15; the getter must also return the level just set.
    struct Level {
        TPlayPriority priority;
        int32_t value;
    } levels[] = {
        {TPlayPriority::Idle, -15},       {TPlayPriority::Lowest, -2},  {TPlayPriority::BelowNormal, -1},
        {TPlayPriority::Normal, 0},       {TPlayPriority::AboveNormal, 1}, {TPlayPriority::Highest, 2},
        {TPlayPriority::TimeCritical, 15},
    };
    // Normal is the default before any set.
    EXPECT_EQ(player.PlayerPriority(), TPlayPriority::Normal);
    for (const Level &level : levels) {
        player.SetPlayerPriority(level.priority);
        EXPECT_EQ(player.PriorityValue(), level.value);
        EXPECT_EQ(player.PlayerPriority(), level.priority);
    }
}

TEST_F(MPEGPlayTest, NamesAreRefusedNotCut)
{
    auto player = LoadedPlayer();
    // With no stream name set, Open fails with code 254.
    ExpectMpegError([&] { player->Open(); }, "Can't play non-specified stream", 254);

    // A name of 511 bytes fits the library's buffer; 512 do not.
    std::string folder = Folder("long");
    // Adds 200-byte parts while one more still leaves room for the 11-byte "/tone01.mp3" under
    // 511. For a 40-byte start: 40, then 241, then 442, and 442 ends the loop.
    while (folder.size() + 1 + 200 + 11 < 511)
        folder += "/" + std::string(200, 'd');
    // Pads with 'e' up to 500 bytes: with the start above, 442 + 1 + 57 = 500, and the 11-byte
    // file name makes 511.
    folder += "/" + std::string(511 - 11 - folder.size() - 1, 'e');
    std::filesystem::create_directories(folder);
    const std::string longName = folder + "/tone01.mp3";
    ASSERT_EQ(longName.size(), 511u);
    std::filesystem::copy_file(s_tone, longName);
    player->SetStreamName(longName);
    player->Open();
    EXPECT_TRUE(player->Opened());
    player->Close();

    // One byte more, 512 in all: refused with code 3 rather than cut to 511, which would have
    // opened the existing copy.
    player->SetStreamName(longName + "x");
    ExpectMpegError([&] { player->Open(); }, "Input stream error", 3);
    EXPECT_FALSE(player->Opened());

    // The output file name has room for 259 bytes.
    player->SetStreamName(s_tone);
    // "/tmp/" plus 255 makes 260 bytes, one more than the 259 that fit; Open accepts it, and the
    // failure comes when Play opens the output.
    player->SetOutFilename("/tmp/" + std::string(255, 'o'));
    player->SetOutputDevice(TOutputDevice::pcmfile);
    player->Open();
    ExpectMpegError([&] { player->Play(); }, "Output device failure", 5);
    // The failed output leaves the player not playing.
    EXPECT_FALSE(player->Playing());
}

TEST_F(MPEGPlayTest, DecodesToTheSameSamplesAsMpg123)
{
    auto player = LoadedPlayer();
    const std::string out = ToPcmFile(*player, "decoded.wav");
    int ends = 0;
    // The handler checks it gets this player as sender; ends counts calls, so a second end report
    // shows up below.
    player->OnPlayEnd = [&](TMPEGPlayer *sender) {
        EXPECT_EQ(sender, player.get());
        ++ends;
    };
    player->SetStreamName(s_tone);
    player->Play(); // opens first
    // Open sets the count to 1 and the Play that follows makes it 2.
    EXPECT_EQ(player->PlayedXTimes(), 2);
    // The WAV file is read only after OnPlayEnd, and by then both the playing state and the poll
    // timer must be off.
    ASSERT_TRUE(WaitFor([&] { return ends > 0; }, 20000));
    EXPECT_FALSE(player->Playing());
    EXPECT_FALSE(player->TimerActive());

    const std::string reference = Folder("reference.wav");
    // mpg123 decodes the same file as a reference; Run returning false stops the test, since there
    // would be nothing to compare.
    ASSERT_TRUE(testaudio::Run("mpg123 -q -w " + testaudio::Quote(reference) + " " + testaudio::Quote(s_tone)));
    const Pcm ours = testaudio::ReadWav(out);
    const Pcm theirs = testaudio::ReadWav(reference);
    ASSERT_FALSE(theirs.samples.empty());
    EXPECT_EQ(ours.rate, theirs.rate);
    EXPECT_EQ(ours.channels, theirs.channels);
    EXPECT_EQ(ours.samples.size(), theirs.samples.size());
    // The samples must match exactly, not only in count, so any dropped or changed frame fails
    // here.
    EXPECT_TRUE(ours.samples == theirs.samples);

    // The end came once.
    Spin(500);
    EXPECT_EQ(ends, 1);
}

TEST_F(MPEGPlayTest, EndIsSeenWithinOnePollAndOnce)
{
    // A 250 ms poll on a 0.6 s stream, so only a few regular ticks fall inside the play.
    const int poll = 250;
    auto player = LoadedPlayer(poll);
    ToPcmFile(*player, "poll.wav");
    int ends = 0;
    std::vector<std::pair<int32_t, int32_t>> positions;
    // Every report is kept for the range checks at the end, where each length must be near 600 for
    // the 0.6 s stream.
    player->OnPosUpdate = [&](int32_t position, int32_t length) { positions.emplace_back(position, length); };
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    player->SetStreamName(s_short);
    player->Open();

    QElapsedTimer clock;
    clock.start();
    qint64 flagSeen = -1;
    player->Play();
    EXPECT_FALSE(positions.empty()); // one tick at once
    ASSERT_TRUE(WaitFor(
        [&] {
            // flagSeen records the first moment either the library's end flag or the handler shows
            // the end, whichever this frequent check meets first.
            if (flagSeen < 0 && (player->EndReached() || ends > 0))
                flagSeen = clock.elapsed();
            return ends > 0;
        },
        20000));
    // Seen by the test's own frequent look or at the same tick; either way
    // the end came no later than one poll (and a loaded machine's slack).
    EXPECT_LE(clock.elapsed() - flagSeen, poll + 400);
    // Three more intervals, so three more ticks, must not report the end again.
    Spin(3 * poll);
    EXPECT_EQ(ends, 1);
    // Every recorded position lies between 0 and its length.
    for (const auto &[position, length] : positions) {
        EXPECT_GE(position, 0);
        EXPECT_LE(position, length);
        EXPECT_NEAR(length, 600, 100);
    }
}

TEST_F(MPEGPlayTest, EndNearerThanOnePollIsSeenWhenItComes)
{
    // On the sound device, in real time: a 0.6 s stream with a poll every
    // 5 s. The end is seen soon after the stream was heard, not at the
    // next regular poll; the bound is wide for a loaded machine.
    const int poll = 5000;
    auto player = LoadedPlayer(poll);
    int ends = 0;
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    player->SetStreamName(s_short);
    player->Open();
    QElapsedTimer clock;
    clock.start();
    player->Play();
    ASSERT_TRUE(WaitFor([&] { return ends > 0; }, 20000));
    // 5000 - 1500 = 3500 ms, well before the first regular poll at 5 s, so the end must have been
    // noticed by a closer check near the end, not by the 5 s timer.
    EXPECT_LT(clock.elapsed(), poll - 1500);
    // Once the end is reported, both the playing state and the timer are off.
    EXPECT_FALSE(player->Playing());
    EXPECT_FALSE(player->TimerActive());
    Spin(500);
    EXPECT_EQ(ends, 1);
}

TEST_F(MPEGPlayTest, PausedNearTheEndIsPolledAtTheRegularInterval)
{
    // Watching closely for an end that cannot come while paused would only
    // wake the program up for nothing.
    const int poll = 1000;
    auto player = LoadedPlayer(poll);
    int ends = 0;
    int polls = 0;
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    player->OnPosUpdate = [&](int32_t, int32_t) { ++polls; };
    player->SetStreamName(s_short);
    player->Open();
    player->Play();
    // Paused 300 ms into the 0.6 s stream, with its end near but unable to come while paused.
    Spin(300);
    player->Pause(true);
    // Reset after the pause, so ticks from the playing part are not counted.
    polls = 0;
    Spin(2500);
    EXPECT_LE(polls, 4); // 2-3 at the regular interval; a close watch would make dozens
    EXPECT_EQ(ends, 0);
    player->Pause(false);
    // Resuming lets the rest play, and the end is then reported.
    ASSERT_TRUE(WaitFor([&] { return ends == 1; }, 20000));
}

TEST_F(MPEGPlayTest, PlayAgainAfterTheEndTakesTheRestartPath)
{
    // On the sound device, in real time: it still plays when Play comes again.
    auto player = LoadedPlayer();
    int ends = 0;
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    player->SetStreamName(s_short);
    player->Open();
    // Open alone gives 1; each Play or Restart that starts the stream adds 1, and Close resets the
    // count to 0.
    EXPECT_EQ(player->PlayedXTimes(), 1);
    player->Play();
    EXPECT_EQ(player->PlayedXTimes(), 2);
    player->Play(); // while playing: nothing
    EXPECT_EQ(player->PlayedXTimes(), 2);
    ASSERT_TRUE(WaitFor([&] { return ends == 1; }, 20000));

    // After the end, Play starts the stream again: the count reaches 3 and the player is playing.
    player->Play();
    EXPECT_EQ(player->PlayedXTimes(), 3);
    EXPECT_TRUE(player->Playing());
    ASSERT_TRUE(WaitFor([&] { return ends == 2; }, 20000));
    // Restart after an end also plays again, raising the count to 4.
    player->Restart();
    EXPECT_EQ(player->PlayedXTimes(), 4);
    ASSERT_TRUE(WaitFor([&] { return ends == 3; }, 20000));

    player->Close();
    EXPECT_EQ(player->PlayedXTimes(), 0);
    // Once closed there is no stream to restart, so Restart reports Incorrect mode, code 2.
    ExpectMpegError([&] { player->Restart(); }, "Incorrect mode", 2);
}

TEST_F(MPEGPlayTest, WithoutTimerNoEndIsSeen)
{
    auto player = LoadedPlayer();
    // With the frequency at 0 the timer is off, so nothing polls the library for its end.
    player->SetTimerFreq(0);
    ToPcmFile(*player, "notimer.wav");
    int ends = 0;
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    player->SetStreamName(s_short);
    player->Play();
    EXPECT_TRUE(player->Playing());
    EXPECT_TRUE(WaitFor([&] { return player->EndReached(); }, 20000)); // the library's flag
    Spin(300);
    // The library reached its end, but with no timer nothing turns that into an OnPlayEnd call or
    // clears the playing state.
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(player->Playing());
}

TEST_F(MPEGPlayTest, StopAndCloseInEachState)
{
    // The states are listed in the order they are reached; the >= Playing check below relies on
    // Paused and Ended coming after Playing.
    enum State { Loaded, Opened, Playing, Paused, Ended };
    struct Case {
        const char *name;
        State state;
        // Stop succeeds only while playing or paused; in the other three states it reports
        // Incorrect mode.
        bool stopAllowed;
    } cases[] = {
        {"loaded", Loaded, false}, {"opened", Opened, false}, {"playing", Playing, true},
        {"paused", Paused, true},  {"ended", Ended, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each state is checked twice: Stop before Close, then Close alone.
        for (bool stopFirst : {true, false}) {
            auto player = LoadedPlayer();
            // The end must not be cleared by a handler: the flag stays set.
            player->SetStreamName(c.state == Ended ? s_short : s_tone);
            // Only the ended case sends its output to a WAV file.
            if (c.state == Ended)
                ToPcmFile(*player, "states.wav");
            if (c.state != Loaded)
                player->Open();
            if (c.state >= Playing)
                player->Play();
            if (c.state == Paused)
                player->Pause(true);
            if (c.state == Ended) {
                // Ended means the player itself reports it is no longer playing, which the end
                // handling brings about.
                ASSERT_TRUE(WaitFor([&] { return !player->Playing(); }, 20000));
            }

            if (stopFirst) {
                if (c.stopAllowed) {
                    player->Stop();
                    EXPECT_FALSE(player->Playing());
                    EXPECT_FALSE(player->Paused());
                    // After Stop the stream stays open, in mode 1, the same as right after Open.
                    EXPECT_EQ(player->GetPlayerMode(), 1);
                    EXPECT_TRUE(player->Opened());
                } else {
                    ExpectMpegError([&] { player->Stop(); }, "Incorrect mode", 2);
                }
            }
            if (c.state == Loaded) {
                // The library has nothing to close.
                ExpectMpegError([&] { player->Close(); }, "Incorrect mode", 2);
            } else {
                // In every other state Close succeeds, even from playing or paused with no Stop
                // first.
                player->Close();
            }
            EXPECT_FALSE(player->Opened());
            EXPECT_FALSE(player->Playing());
            // Mode 0 after Close in every state, the same as a player that never opened.
            EXPECT_EQ(player->GetPlayerMode(), 0);
            Spin(150); // the next tick turns the timer off
            EXPECT_FALSE(player->TimerActive());
        }
    }
}

TEST_F(MPEGPlayTest, PauseHoldsThePositionAndContinues)
{
    auto player = LoadedPlayer();
    player->SetStreamName(s_tone);
    // Pausing before any play is refused with code 2, while unpausing when not paused does nothing
    // and raises nothing.
    ExpectMpegError([&] { player->Pause(true); }, "Incorrect mode", 2);
    player->Pause(false); // quietly nothing
    player->Play();
    Spin(400);
    player->Pause(true);
    EXPECT_TRUE(player->Paused());
    // Mode 2 is paused and mode 3 is playing, as the checks below show.
    EXPECT_EQ(player->GetPlayerMode(), 2);
    const int32_t held = player->GetCurrentPos();
    Spin(600);
    // Over 600 ms of pause the position must stay within 60 of its value when paused.
    EXPECT_NEAR(player->GetCurrentPos(), held, 60);
    player->Play(); // continues
    EXPECT_FALSE(player->Paused());
    EXPECT_EQ(player->GetPlayerMode(), 3);
    // The sound server takes a moment to start the stream again.
    EXPECT_TRUE(WaitFor([&] { return player->GetCurrentPos() > held + 200; }, 3000));
    player->Stop();
}

TEST_F(MPEGPlayTest, StreamNameWriteClosesTheOpenStream)
{
    auto player = LoadedPlayer();
    player->SetStreamName(s_tone);
    player->Open();
    EXPECT_EQ(player->GetPlayerMode(), 1);
    // Setting a new name while opened closes the current stream, so the mode drops to 0 and a new
    // Open is needed.
    player->SetStreamName(s_short);
    EXPECT_FALSE(player->Opened());
    EXPECT_EQ(player->GetPlayerMode(), 0);
    player->Open();
    // The length now comes from the 0.6 s stream, near 600, not from the 2 s one.
    EXPECT_NEAR(player->GetLength(), 600, 100);
}

TEST_F(MPEGPlayTest, DamagedInputNeverBringsThePlayerDown)
{
    // A truncated tone: the first part of the file only.
    const std::string bytes = testsupport::ReadFile(s_tone);
    // About half of the 2 s tone, which the final check expects to give roughly 1 s of output.
    testsupport::WriteFile(Folder("truncated.mp3"), bytes.substr(0, bytes.size() / 2 + 77));
    testsupport::WriteFile(Folder("junk.mp3"), std::string(5000, 'j') + "not an mp3 at all");
    testsupport::WriteFile(Folder("empty.mp3"), "");
    // Filled by a fixed multiply and shift of each index, so the bytes are the same on every run.
    std::string noise(40000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    testsupport::WriteFile(Folder("noise.mp3"), noise);
    // A folder named like an MP3, so the name exists but cannot be read as a file.
    std::filesystem::create_directories(Folder("folder.mp3"));

    // Each input either fails at Play with code 1 or 3, or plays and must then report its end
    // once; on neither path may the test hang or crash.
    for (const char *name : {"missing.mp3", "folder.mp3", "empty.mp3", "junk.mp3", "noise.mp3", "truncated.mp3"}) {
        SCOPED_TRACE(name);
        auto player = LoadedPlayer();
        ToPcmFile(*player, "damaged.wav");
        int ends = 0;
        player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
        player->SetStreamName(Folder(name));
        try {
            player->Play();
            // It played what it could: the end must come.
            EXPECT_TRUE(WaitFor([&] { return ends == 1; }, 20000));
        } catch (const TMPEGError &error) {
            // Only codes 1 and 3, the codes of Internal decoder error and Input stream error
            // elsewhere in this file.
            EXPECT_TRUE(error.ErrorCode == 1 || error.ErrorCode == 3) << error.what();
        }
    }

    // The truncated file plays what it has.
    auto player = LoadedPlayer();
    const std::string out = ToPcmFile(*player, "truncated.wav");
    int ends = 0;
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    player->SetStreamName(Folder("truncated.mp3"));
    player->Play();
    ASSERT_TRUE(WaitFor([&] { return ends == 1; }, 20000));
    // About 1 s, give or take 0.25 s, from about half of the 2 s tone.
    EXPECT_NEAR(testaudio::ReadWav(out).seconds(), 1.0, 0.25);
}

TEST_F(MPEGPlayTest, StreamModeReadsThroughTheHandlers)
{
    // The whole MP3 in memory with a read offset; opens and closes count handler calls, so their
    // balance can be checked after Close.
    struct Memory {
        std::string bytes;
        size_t at = 0;
        int opens = 0, closes = 0;
    } memory{testsupport::ReadFile(s_short)};

    auto player = LoadedPlayer();
    player->FromStream = true;
    const std::string out = ToPcmFile(*player, "stream.wav");
    // The open handler hands &memory back as the context that every later handler receives;
    // nonseekable false allows seeking.
    player->OnOpenStream = [&](bool &nonseekable, void *&context) {
        ++memory.opens;
        nonseekable = false;
        context = &memory;
    };
    player->OnCloseStream = [&](void *context) { ++static_cast<Memory *>(context)->closes; };
    // Rewinds the read offset to 0 and reports success.
    player->OnRestartStream = [](void *context, bool &res) {
        static_cast<Memory *>(context)->at = 0;
        res = true;
    };
    player->OnGetStreamSize = [](void *context, int32_t &res) {
        res = static_cast<int32_t>(static_cast<Memory *>(context)->bytes.size());
    };
    // Method 0 seeks from the start, 1 from the current offset, and any other value from the end;
    // at offset 100 with -40 and method 1, the target is 60.
    player->OnSeekStream = [](void *context, int32_t offset, int32_t method, int32_t &res) {
        auto *m = static_cast<Memory *>(context);
        const int64_t base = method == 0 ? 0 : method == 1 ? int64_t(m->at) : int64_t(m->bytes.size());
        const int64_t target = base + offset;
        if (target < 0 || target > int64_t(m->bytes.size()))
            return;
        m->at = size_t(target);
        res = int32_t(target);
    };
    player->OnReadStream = [](void *context, void *buffer, int32_t wanted, int32_t &got, bool &res) {
        auto *m = static_cast<Memory *>(context);
        // Copies at most wanted bytes, fewer near the end; once the offset reaches the size, n is
        // 0 and got becomes 0.
        const size_t n = std::min(size_t(wanted), m->bytes.size() - m->at);
        std::memcpy(buffer, m->bytes.data() + m->at, n);
        m->at += n;
        got = int32_t(n);
        res = true;
    };
    int ends = 0;
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    player->Play();
    ASSERT_TRUE(WaitFor([&] { return ends == 1; }, 20000));
    // More than one open is allowed; the close count after Close must match however many there
    // were.
    EXPECT_GE(memory.opens, 1);

    const std::string reference = Folder("stream-reference.wav");
    ASSERT_TRUE(testaudio::Run("mpg123 -q -w " + testaudio::Quote(reference) + " " + testaudio::Quote(s_short)));
    // Reading through the handlers must give exactly the samples mpg123 decodes from the file
    // itself.
    EXPECT_TRUE(testaudio::ReadWav(out).samples == testaudio::ReadWav(reference).samples);
    player->Close();
    // Every open is matched by a close once the player is closed.
    EXPECT_EQ(memory.closes, memory.opens);
}

TEST_F(MPEGPlayTest, StreamModeWithoutHandlersReadsNothing)
{
    auto player = LoadedPlayer();
    player->FromStream = true;
    ToPcmFile(*player, "nohandlers.wav");
    int ends = 0;
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    // With stream mode on and no handlers set, the player either throws Input stream error, code
    // 3, at Play, or plays nothing and still reports one end.
    try {
        player->Play();
        EXPECT_TRUE(WaitFor([&] { return ends == 1; }, 20000));
    } catch (const TMPEGError &error) {
        EXPECT_EQ(error.ErrorCode, 3) << error.what();
    }
}

TEST_F(MPEGPlayTest, ErrorsInTheTimerAreReportedOnceAndPollingGoesOn)
{
    TMPEGPlayer player;
    // A library from STUB_DIR under which the player's tick throws Internal decoder error, code 1.
    player.PathToDLL = std::string(STUB_DIR) + "/stub-position_fails";
    player.UseTimer = true;
    player.SetTimerFreq(50);
    player.LoadDLL();
    // The path need not exist with this library; Open accepts it.
    player.SetStreamName("/any.mp3");
    player.Open();
    // The first tick runs inside Play, where the error reaches the caller.
    ExpectMpegError([&] { player.Play(); }, "Internal decoder error", 1);
    ::testing::internal::CaptureStderr();
    // About twelve 50 ms intervals pass while stderr is captured, so every failing tick's report
    // is caught.
    Spin(600);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    // The timer keeps running after the failure.
    EXPECT_TRUE(player.TimerActive());
    // Counts each place the message appears; exactly one means a repeated error is reported once,
    // not on every tick.
    size_t count = 0;
    for (size_t at = reported.find("Internal decoder error"); at != std::string::npos;
         at = reported.find("Internal decoder error", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << reported;
}

TEST_F(MPEGPlayTest, PlaysToTheSoundServerAtItsPitch)
{
    // Skipped unless a PulseAudio server with a null sink runs, since the check records what the
    // server plays.
    if (!testaudio::SoundServerRuns())
        GTEST_SKIP() << "no PulseAudio server with a null sink";
    auto player = LoadedPlayer(200);
    int ends = 0;
    player->OnPlayEnd = [&](TMPEGPlayer *) { ++ends; };
    player->SetStreamName(s_tone);

    // Recording starts before Play, so the start of the tone is captured.
    testaudio::MonitorRecording recording(Folder("heard.wav"));
    QElapsedTimer clock;
    clock.start();
    player->Play();
    ASSERT_TRUE(WaitFor([&] { return ends == 1; }, 20000));
    const qint64 took = clock.elapsed();
    // 300 ms more, so the tail of the sound reaches the recording before it stops.
    Spin(300);
    const Pcm heard = recording.Stop();

    // It plays in real time, and the end is seen about when the sound ends.
    EXPECT_GE(took, 1700);
    // Up to 2000 ms of tone, plus one 200 ms poll, plus 2000 ms of slack for a loaded machine; the
    // lower bound of 1700 allows 0.3 s short.
    EXPECT_LE(took, 2000 + 200 + 2000);
    const auto segments = testaudio::Segments(heard);
    ASSERT_FALSE(segments.empty()) << "nothing was heard";
    // The longest heard segment stands for the tone, so short blips don't count; it must lie
    // within 5% of 880 Hz, 836 to 924, and last 1.6 to 2.4 s.
    const auto longest = *std::max_element(segments.begin(), segments.end(),
                                           [](const auto &a, const auto &b) { return a.length < b.length; });
    EXPECT_NEAR(longest.hertz, 880, 880 * 0.05);
    EXPECT_NEAR(longest.length, 2.0, 0.4);
}
