#include "show/logic/PageCycle.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Ticks until the cycle asks for the next page; -1 after limit ticks.
int TicksToNextPage(TPageCycle &cycle, int32_t interval, int32_t maxInterval, int limit = 100000)
{
    for (int tick = 1; tick <= limit; ++tick)
        if (PageTimerTick(cycle, interval, maxInterval) == TPageTickAction::NextPage)
            return tick;
    return -1;
}

std::vector<std::string> Walk(const util::TStringList &items, bool random, int steps)
{
    TPageCycle cycle;
    std::vector<std::string> shown;
    for (int i = 0; i < steps; ++i) {
        const int32_t index = ChooseNextPage(items, cycle.CurrentWebPage, random);
        if (index < 0)
            break;
        StartLoading(cycle, items, index);
        shown.push_back(cycle.CurrentWebPage);
    }
    return shown;
}

} // namespace

TEST(PageTimer, CountsLoadingAndShowingApart)
{
    struct Case {
        const char *what;
        int32_t interval, maxInterval;
        int loadTicks; // ticks until the page completes; -1: never
        int expected;  // ticks from the navigation to the next page
    } cases[] = {
        {"loads in 2 s, shown 10 s", 10, 15, 20, 20 + 101},
        {"never completes", 10, 15, -1, 151},
        {"never completes, long display", 60, 15, -1, 151},
        {"display time 0", 0, 15, 5, 5 + 1},
        {"load limit 0", 10, 0, -1, 1},
        {"negative load limit", 10, -3, -1, 1},
        {"slower than the limit", 1, 2, 30, 21},
        {"huge settings do not wrap", 2147483647, 2147483647, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TPageCycle cycle;
        cycle.PageShowTicks = 0;
        cycle.PageLoadTicks = 0;
        cycle.PageLoading = 1;
        int tick = 0;
        int next = -1;
        while (tick < 100000) {
            ++tick;
            if (tick == c.loadTicks + 1)
                cycle.PageLoading = 0; // the page completed before this tick
            if (PageTimerTick(cycle, c.interval, c.maxInterval) == TPageTickAction::NextPage) {
                next = tick;
                break;
            }
        }
        EXPECT_EQ(next, c.expected);
    }
}

// A timer that sleeps through the idle ticks asks for the next page at the
// same tick as one that wakes for every tick.
TEST(PageTimer, SleepingThroughIdleTicksKeepsTheTime)
{
    struct Case {
        const char *what;
        int32_t interval, maxInterval;
        int loadTicks; // ticks until the page completes; -1: never
        int32_t limit; // the most ticks slept at once
    } cases[] = {
        {"loads in 2 s, shown 10 s", 10, 15, 20, 600},
        {"slept in short pieces", 10, 15, 20, 7},
        {"never completes", 10, 15, -1, 600},
        {"display time 0", 0, 15, 5, 600},
        {"negative display time", -4, 15, 5, 600},
        {"no sleeping", 10, 15, 3, 0},
        {"long display, in minutes", 1000, 15, 0, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&c](bool sleeping) {
            TPageCycle cycle;
            StartLoading(cycle, {"a"}, 0);
            int tick = 0;
            while (tick < 100000) {
                ++tick;
                if (tick == c.loadTicks + 1)
                    cycle.PageLoading = 0;
                if (PageTimerTick(cycle, c.interval, c.maxInterval) == TPageTickAction::NextPage)
                    return tick;
                const int32_t idle = sleeping ? IdleTicks(cycle, c.interval, c.limit) : 0;
                CountIdleTicks(cycle, idle);
                tick += idle;
            }
            return -1;
        };
        EXPECT_EQ(run(true), run(false));
        EXPECT_NE(run(true), -1);
    }
}

TEST(PageTimer, NoSleepWhileLoadingOrBeforeTheFirstPage)
{
    TPageCycle cycle;
    EXPECT_EQ(IdleTicks(cycle, 10, 600), 0);
    StartLoading(cycle, {"a"}, 0);
    EXPECT_EQ(IdleTicks(cycle, 10, 600), 0);
    cycle.PageLoading = 0;
    EXPECT_EQ(IdleTicks(cycle, 10, 600), 100);
    EXPECT_EQ(IdleTicks(cycle, 2147483647, 600), 600);
    // Counting never wraps, however long the display time.
    cycle.PageShowTicks = 2147483600;
    CountIdleTicks(cycle, 600);
    EXPECT_EQ(cycle.PageShowTicks, 2147483647);
}

TEST(PageTimer, FirstPageComesAtTheFirstTick)
{
    TPageCycle cycle;
    EXPECT_EQ(TicksToNextPage(cycle, 10, 15), 1);
}

TEST(NextPage, ListOrder)
{
    EXPECT_EQ(Walk({"A", "B", "C"}, false, 7), (std::vector<std::string>{"A", "B", "C", "A", "B", "C", "A"}));
    // After the second A the search finds the first A: C is never reached.
    EXPECT_EQ(Walk({"A", "B", "A", "C"}, false, 6), (std::vector<std::string>{"A", "B", "A", "B", "A", "B"}));
    EXPECT_TRUE(Walk({}, false, 3).empty());
    // Letter case does not count in list order.
    EXPECT_EQ(ChooseNextPage({"http://a/", "http://b/"}, "HTTP://A/", false), 1);
    EXPECT_EQ(ChooseNextPage({"a", "b"}, "", false), 0);
    EXPECT_EQ(ChooseNextPage({"a", "b"}, "gone", false), 0);
}

TEST(NextPage, RandomOrder)
{
    // Two different items alternate.
    const auto two = Walk({"A", "B"}, true, 50);
    for (size_t i = 1; i < two.size(); ++i)
        EXPECT_NE(two[i], two[i - 1]);
    // One item is loaded again at every change.
    EXPECT_EQ(Walk({"A"}, true, 3), (std::vector<std::string>{"A", "A", "A"}));
    // Items that differ only in letter case are different items.
    const auto cased = Walk({"a", "A"}, true, 20);
    for (size_t i = 1; i < cased.size(); ++i)
        EXPECT_NE(cased[i], cased[i - 1]);
    // Every item equal to the current page: no hang, the draw is taken.
    EXPECT_EQ(Walk({"same", "same", "same"}, true, 5).size(), 5u);
    // Draws are spread over the items.
    std::map<std::string, int> counts;
    for (const std::string &page : Walk({"A", "B", "C", "D"}, true, 4000))
        ++counts[page];
    for (const auto &[page, count] : counts)
        EXPECT_NEAR(count, 1000, 150) << page;
}

TEST(FirstPage, ScreensSideBySideNeverShowTheSamePageInListOrder)
{
    const util::TStringList pages = {"a", "b", "c", "d", "e"};
    for (size_t count = 2; count <= pages.size(); ++count) {
        const util::TStringList items(pages.begin(), pages.begin() + static_cast<long>(count));
        // As many screens as pages, each walking its own cycle in step.
        std::vector<TPageCycle> screens(count);
        for (int step = 0; step < 12; ++step) {
            std::set<std::string> shownNow;
            for (size_t screen = 0; screen < count; ++screen) {
                TPageCycle &cycle = screens[screen];
                const int32_t index = step == 0 ? ChooseFirstPage(items, false, static_cast<int32_t>(screen))
                                                : ChooseNextPage(items, cycle.CurrentWebPage, false);
                StartLoading(cycle, items, index);
                shownNow.insert(cycle.CurrentWebPage);
            }
            EXPECT_EQ(shownNow.size(), count) << count << " pages, step " << step;
        }
    }
}

TEST(FirstPage, TheOnlyScreenStartsAtTheFirstItem)
{
    EXPECT_EQ(ChooseFirstPage({"a", "b", "c"}, false, 0), 0);
    EXPECT_EQ(ChooseFirstPage({"a", "b", "c"}, false, 4), 1); // more screens than pages: round again
    EXPECT_EQ(ChooseFirstPage({}, false, 1), -1);
    EXPECT_EQ(ChooseFirstPage({"a"}, true, 3), 0);
}

TEST(Unreachable, ACopyShowsElseTheItemIsPassedOverUntilAWholeRoundWas)
{
    using A = TUnreachableAction;
    struct Case {
        bool hasCopy;
        int32_t passedOver; // this item included
        size_t items;
        A action;
    } cases[] = {
        {true, 1, 3, A::ShowCopy},  {true, 3, 3, A::ShowCopy},   {false, 1, 3, A::PassOver},
        {false, 2, 3, A::PassOver}, {false, 3, 3, A::RestBlack}, {false, 1, 1, A::RestBlack},
        {false, 7, 3, A::RestBlack}, {false, 0, 0, A::RestBlack},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WhenUnreachable(c.hasCopy, c.passedOver, c.items), c.action)
            << c.hasCopy << " " << c.passedOver << " of " << c.items;
}
