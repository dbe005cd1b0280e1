// A race hunt, built with the library under ThreadSanitizer: two threads
// call the entries that change things in random order while two more poll
// the queries and the end flag. It asserts little; ThreadSanitizer (with
// halt_on_error=1) fails the test at the first data race, and a deadlock
// shows as a test that does not end.
#include "MpegdllTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>

using namespace mpegtest;

namespace {

// Act checks the stream first, so the path is used only when the stream is null.
struct Source {
    std::string file; // a file, or else the stream
    std::unique_ptr<MemoryStream> stream;
};

// The two actor threads share the sources vector, which is held by reference to the fixture's
// vector and must outlive Run. They also share the two flags, which Play may be handed from either
// thread while the pollers read them.
class RaceHunt {
public:
    RaceHunt(std::vector<Source> &sources, int32_t device, std::string wav)
        : sources_(sources), device_(device), wav_(std::move(wav))
    {
    }

    // Runs `rounds` random actions on each of two threads while two others
    // poll.
    void Run(int rounds)
    {
        // Set only after the actors have joined and Close has returned, so the pollers are still
        // polling while that final Close runs.
        std::atomic<bool> done {false};
        std::vector<std::thread> pollers;
        for (int i = 0; i < 2; ++i) {
            pollers.emplace_back([&] {
                while (!done.load()) {
                    const int32_t mode = Lib().GetPlayerMode();
                    EXPECT_TRUE(mode >= MPEGDLL_MODE_CLOSED && mode <= MPEGDLL_MODE_ENDED) << mode;
                    EXPECT_GE(Lib().GetCurrentPos(), 0);
                    Lib().GetBitrate();
                    Lib().GetFrequency();
                    Lib().GetLayer();
                    Lib().GetLength();
                    const int32_t error = Lib().LastError();
                    EXPECT_TRUE(error >= MPEGDLL_OK && error <= MPEGDLL_ERROR_OUTPUT) << error;
                    // Whichever actor last handed a flag to Play, the flag is expected to hold
                    // only 0 or 1 at any moment.
                    for (volatile uint8_t &flag : flags_)
                        EXPECT_LE(FlagValue(&flag), 1);
                    std::this_thread::yield();
                }
            });
        }
        std::vector<std::thread> actors;
        for (int i = 0; i < 2; ++i)
            actors.emplace_back([this, i, rounds] { Act(1000 + i, rounds); });
        for (std::thread &actor : actors)
            actor.join();
        // Closing here, while the pollers still run, also races the queries against a teardown
        // with no actor left to reopen.
        Lib().Close();
        done = true;
        for (std::thread &poller : pollers)
            poller.join();
    }

private:
    void Act(unsigned seed, int rounds)
    {
        std::mt19937 random(seed);
        // Gives a value from 0 to n-1 by modulo; n must be positive.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        for (int round = 0; round < rounds; ++round) {
            // Cases 1 and 2 both play, so Play is twice as likely as any other action. Value 10
            // reaches default, which closes only one time in four, about once in 44 rounds.
            switch (pick(11)) {
            case 0: {
                Source &source = sources_[static_cast<size_t>(pick(static_cast<int>(sources_.size())))];
                if (source.stream)
                    source.stream->OpenIn(Lib());
                else
                    Lib().OpenFile(source.file);
                break;
            }
            case 1:
            case 2: {
                Lib().SetOutputDevice(device_, wav_.c_str());
                // One play in three starts at a random 0 to 2499 ms, and one in three ends 200 to
                // 1199 ms after its start. For example, a start of 1000 with pick(1000) returning
                // 50 gives an end of 1250. A 0 is passed otherwise.
                const int32_t start = pick(3) == 0 ? pick(2500) : 0;
                const int32_t end = pick(3) == 0 ? start + 200 + pick(1000) : 0;
                Lib().Play(start, end, &flags_[static_cast<size_t>(pick(2))]);
                break;
            }
            case 3:
                Lib().Pause(0);
                break;
            case 4:
                Lib().Pause(1);
                break;
            case 5:
                Lib().Seek(pick(3000));
                break;
            case 6:
                Lib().Stop();
                break;
            case 7:
                Lib().Restart();
                break;
            case 8:
                Lib().SetPriority(pick(2) ? MPEGDLL_PRIORITY_NORMAL : MPEGDLL_PRIORITY_BELOW_NORMAL);
                break;
            case 9:
                Lib().ResetPlayerMode();
                break;
            default:
                if (pick(4) == 0)
                    Lib().Close();
                break;
            }
            // The pause is up to 80 ms on the default device and up to 8 ms otherwise.
            std::this_thread::sleep_for(std::chrono::microseconds(pick(device_ == MPEGDLL_DEVICE_DEFAULT ? 80000 : 8000)));
        }
    }

    std::vector<Source> &sources_;
    const int32_t device_;
    const std::string wav_;
    volatile uint8_t flags_[2] = {0, 0};
};

class RaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp stops before init if Lib().error holds any text.
        ASSERT_TRUE(Lib().error.empty()) << Lib().error;
        ASSERT_NE(Lib().init(), 0);
        const std::string tone = Tone(440, 3);
        ASSERT_FALSE(tone.empty());
        sources_.push_back(Source {tone, nullptr});
        // These two streams are built from the same bytes and differ only in their boolean
        // argument.
        sources_.push_back(Source {"", std::make_unique<MemoryStream>(ReadFile(tone), false)});
        sources_.push_back(Source {"", std::make_unique<MemoryStream>(ReadFile(tone), true)});
    }
    void TearDown() override
    {
        // The streams outlive the player that reads them.
        Lib().deinit();
        sources_.clear();
    }

    std::vector<Source> sources_;
};

TEST_F(RaceTest, WavFileDevice)
{
    RaceHunt hunt(sources_, MPEGDLL_DEVICE_PCM_FILE, TempPath("race.wav"));
    hunt.Run(400);
}

TEST_F(RaceTest, DefaultDevice)
{
    if (!mpegtest::Run("pactl info > /dev/null 2>&1"))
        GTEST_SKIP() << "no PulseAudio server answers";
    RaceHunt hunt(sources_, MPEGDLL_DEVICE_DEFAULT, std::string());
    // There are fewer rounds than on the WAV device, since each round may sleep up to 80 ms: 80
    // rounds can take about 6.4 s per actor.
    hunt.Run(80);
}

TEST_F(RaceTest, DeinitWhilePlaying)
{
    for (int round = 0; round < 30; ++round) {
        ASSERT_NE(Lib().init(), 0);
        // Index 0 has a null stream and opens the file. Indexes 1 and 2 open their streams in
        // turn.
        sources_[static_cast<size_t>(round % 3)].stream ? sources_[static_cast<size_t>(round % 3)].stream->OpenIn(Lib())
                                                        : Lib().OpenFile(sources_[0].file);
        Lib().SetOutputDevice(MPEGDLL_DEVICE_PCM_FILE, TempPath("deinit.wav").c_str());
        volatile uint8_t flag = 0;
        Lib().Play(0, 0, &flag);
        std::thread poll([&] {
            for (int i = 0; i < 50; ++i) {
                Lib().GetCurrentPos();
                FlagValue(&flag);
            }
        });
        // deinit comes at a growing delay after Play, from 0 µs up to 8700 µs in round 29.
        std::this_thread::sleep_for(std::chrono::microseconds(round * 300));
        Lib().deinit();
        poll.join();
        // The test expects that init in the next round succeeds after deinit has left the player
        // closed.
        EXPECT_EQ(Lib().GetPlayerMode(), MPEGDLL_MODE_CLOSED);
    }
}

} // namespace
