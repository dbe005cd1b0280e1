/*
 * Drives TOutputFailures along the real playlist order: Failed tells whether to write a message
 * and whether to go on, Played starts the count of failures in a row again, and Reset clears it.
 * The music ends once as many files in a row have failed as the list holds, and one object writes
 * a single message however many files fail.
 */
#include "music/logic/MusicOrder.h"
#include "music/logic/OutputFailures.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Walks the playlist as the players do: each file whose name is in failing
// fails its output, any other plays to its end. The files tried, in order,
// until the music ends or limit files were tried; reports counts the
// messages written.
std::vector<std::string> Tried(TOutputFailures &failures, const std::set<std::string> &failing, int limit,
                               int &reports)
{
    std::vector<std::string> tried;
    reports = 0;
    // Each failing file passes the list size to Failed, so the music ends once that many files
    // fail in a row; a file that plays calls Played and restarts the count.
    SelectNextMusic();
    while (!MusicSet.CurrentFile.empty() && static_cast<int>(tried.size()) < limit) {
        tried.push_back(MusicSet.CurrentFile);
        if (failing.count(MusicSet.CurrentFile)) {
            const TOutputFailures::TStep step = failures.Failed(MusicSet.MusicList->size());
            reports += step.Report ? 1 : 0;
            if (!step.PlayNext)
                break;
        } else {
            failures.Played();
        }
        SelectNextMusic();
    }
    return tried;
}

} // namespace

TEST(OutputFailures, FailingFilesArePassedOverUntilEachHadItsChance)
{
    const util::TStringList list = {"a.mp3", "b.wav", "c.mp3"};
    struct Case {
        const char *what;
        bool loop;
        std::set<std::string> failing;
        std::vector<std::string> tried;
    } cases[] = {
        {"the first fails, once through", false, {"a.mp3"}, {"a.mp3", "b.wav", "c.mp3"}},
        {"the MP3 files fail, looping: the WAV goes on playing",
         true,
         {"a.mp3", "c.mp3"},
         {"a.mp3", "b.wav", "c.mp3", "a.mp3", "b.wav", "c.mp3", "a.mp3", "b.wav"}},
        {"every file fails, looping: one round, then silence", true, {"a.mp3", "b.wav", "c.mp3"},
         {"a.mp3", "b.wav", "c.mp3"}},
        {"every file fails, once through", false, {"a.mp3", "b.wav", "c.mp3"}, {"a.mp3", "b.wav", "c.mp3"}},
        {"the last fails, once through", false, {"c.mp3"}, {"a.mp3", "b.wav", "c.mp3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetMusicList(list, false, c.loop);
        TOutputFailures failures;
        int reports = 0;
        // With a and c failing on a loop, b plays between them, the count never reaches three, and
        // the walk stops only at its limit of eight.
        EXPECT_EQ(Tried(failures, c.failing, 8, reports), c.tried);
        EXPECT_EQ(reports, 1); // one message, however many files failed
    }
}

TEST(OutputFailures, RandomOrderEndsAfterAsManyFailuresInARowAsTheListHolds)
{
    for (int round = 0; round < 50; ++round) {
        SetMusicList({"a.mp3", "b.mp3", "c.mp3", "d.mp3"}, true, true);
        TOutputFailures failures;
        int reports = 0;
        // Random order may pick the same file more than once, but four failures in a row with four
        // files end the music after four tries.
        EXPECT_EQ(Tried(failures, {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}, 100, reports).size(), 4u);
        EXPECT_EQ(reports, 1);
    }
}

TEST(OutputFailures, OneMessageAndAFreshCountAfterAFileThatPlayed)
{
    TOutputFailures failures;
    EXPECT_TRUE(failures.Failed(2).Report);
    EXPECT_FALSE(failures.Failed(2).PlayNext); // two of two failed
    failures.Played();
    // After Played the count is fresh, so one failure of two goes on; the message, already written
    // once, is not repeated.
    const TOutputFailures::TStep again = failures.Failed(2);
    EXPECT_FALSE(again.Report);
    EXPECT_TRUE(again.PlayNext);
    failures.Reset();
    EXPECT_EQ(failures.InARow(), 0u);
    EXPECT_TRUE(failures.Failed(2).PlayNext);
}

TEST(OutputFailures, AFileGivenAloneEndsTheMusic)
{
    TOutputFailures failures;
    // A size of 0, as for a list emptied by a given file, ends the music at its first failure.
    const TOutputFailures::TStep step = failures.Failed(0);
    EXPECT_TRUE(step.Report);
    EXPECT_FALSE(step.PlayNext);
}
