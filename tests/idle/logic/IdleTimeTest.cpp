// The watcher's idle time: the number after --idle, and KDE Plasma's own
// time read from its screen locker's settings as KDE writes them.
#include "idle/logic/IdleTime.h"

#include <gtest/gtest.h>

using idle::KdeScreenLockSeconds;
using idle::ParseIdleArguments;
using idle::ShowSecondsBefore;

namespace {

TEST(IdleArguments, NumbersOfSecondsAndWhatIsRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        std::optional<unsigned> seconds;
        bool refused;
    };
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{"1"}, 1u, false},
        {{"300"}, 300u, false},
        {{"0300"}, 300u, false},
        {{"86400"}, 86400u, false},
        {{"0"}, std::nullopt, true},
        {{"86401"}, std::nullopt, true},
        {{"99999999999999999999999"}, std::nullopt, true},
        {{"-5"}, std::nullopt, true},
        {{"+5"}, std::nullopt, true},
        {{"5m"}, std::nullopt, true},
        {{"2.5"}, std::nullopt, true},
        {{" 5"}, std::nullopt, true},
        {{""}, std::nullopt, true},
        {{"/s"}, std::nullopt, true},
        {{"60", "120"}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        const std::string shown = c.arguments.empty() ? "(nothing)" : c.arguments[0];
        const idle::IdleArguments parsed = ParseIdleArguments(c.arguments);
        EXPECT_EQ(parsed.seconds, c.seconds) << shown;
        EXPECT_EQ(!parsed.error.empty(), c.refused) << shown;
    }
}

TEST(IdleArguments, TheRefusalNamesWhatWasGiven)
{
    const std::string error = ParseIdleArguments({"5m"}).error;
    EXPECT_NE(error.find("\"5m\""), std::string::npos) << error;
    EXPECT_NE(error.find("seconds"), std::string::npos) << error;
}

TEST(KdeScreenLock, TimeoutAutolockAndWhatKdeWrites)
{
    struct Case {
        const char *config;
        unsigned seconds;
    };
    const Case cases[] = {
        // No file, or nothing set: KDE's default of five minutes.
        {"", 300},
        {"[Greeter]\nTheme=org.kde.breeze.desktop\n", 300},
        {"[Daemon]\nTimeout=10\n", 600},
        {"[Daemon]\r\nTimeout=10\r\n", 600},
        {"# a comment\n[Daemon]\n  Timeout = 1  \nLockGrace=5\n", 60},
        {"[Daemon]\nAutolock=false\n", 0},
        {"[Daemon]\nAutolock=false\nTimeout=10\n", 0},
        {"[Daemon]\nAutolock=true\nTimeout=15\n", 900},
        {"[Daemon]\nTimeout=0\n", 0},
        {"[Daemon]\nAutolock=no\n", 0},
        {"[Daemon]\nAutolock=maybe\n", 300},
        // A number KDE cannot read leaves its default.
        {"[Daemon]\nTimeout=soon\n", 300},
        {"[Daemon]\nTimeout=-3\n", 300},
        // Only the [Daemon] group counts, not a subgroup or another group.
        {"[Greeter]\nTimeout=1\n[Daemon]\nTimeout=2\n", 120},
        {"[Daemon]\nTimeout=2\n[Greeter]\nTimeout=1\n", 120},
        {"[Daemon][Greeter]\nTimeout=1\n", 300},
        // KConfig's immutable flag, on the group or on the key.
        {"[Daemon][$i]\nTimeout=3\n", 180},
        {"[Daemon]\nTimeout[$i]=4\n", 240},
        // The last of two entries counts.
        {"[Daemon]\nTimeout=2\nTimeout=7\n", 420},
        // Never longer than the watcher's longest idle time.
        {"[Daemon]\nTimeout=100000\n", 86400},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KdeScreenLockSeconds(c.config), c.seconds) << c.config;
}

TEST(ShowBeforeTheDesktop, AMinuteBeforeOrHalfTheTime)
{
    const std::pair<unsigned, unsigned> cases[] = {
        // desktop's time, the watcher's
        {300, 240}, {120, 60}, {3600, 3540}, // a minute before
        {119, 59}, {60, 30}, {7, 3}, {2, 1}, // half, where a minute is too much
        {1, 1},                              // no less than a second
        {0, 0},                              // never stays never
    };
    for (const auto &[desktop, watcher] : cases) {
        EXPECT_EQ(ShowSecondsBefore(desktop), watcher) << desktop;
        if (desktop > 1) {
            EXPECT_LT(ShowSecondsBefore(desktop), desktop) << "seen before the desktop's own time";
        }
    }
}

} // namespace
