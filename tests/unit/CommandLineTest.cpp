/*
 * Checks how ParseCommandLine picks the run mode, the parent window and the previous foreground
 * window from the arguments. Each case resets those globals, parses, and compares the result. A
 * fake foreground window is passed in, so the test can tell whether the parser asked for the
 * current foreground window.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// A fixed handle, so the test can check that exactly this value is stored, and only in full-screen
// mode.
uint32_t FakeForeground()
{
    return 0x2a00007;
}

} // namespace

TEST(ParseCommandLine, ChoosesTheRunByTheLetter)
{
    // The cases show how the mode is chosen. The second character of the first argument sets the
    // mode, without regard to case, so "xc" means configure, while "s" and "/" alone fall back to
    // settings. "/p" and "/a" need a second argument to set a parent. A missing second argument
    // gives settings. A number that is unreadable or too large gives parent 0, for example
    // "99999999999".
    struct Case {
        std::vector<std::string> arguments;
        int32_t mode;
        uint32_t parent;
    } cases[] = {
        {{}, smSettings, 0},
        {{"/s"}, smFullScreen, 0},
        {{"/S"}, smFullScreen, 0},
        {{"-s"}, smFullScreen, 0},
        {{"/x"}, smFullScreen, 0},
        {{"/screen"}, smFullScreen, 0},
        {{"/s", "1234"}, smFullScreen, 0},
        {{"/c"}, smConfigure, 0},
        {{"/C"}, smConfigure, 0},
        {{"/c:1234"}, smConfigure, 0},
        {{"xc"}, smConfigure, 0},
        {{"/p", "1234"}, smPreview, 1234},
        {{"/P", "0x1e00007"}, smPreview, 0x1e00007},
        {{"/p", "$1E"}, smPreview, 30},
        {{"/p", "  77"}, smPreview, 77},
        {{"/p"}, smSettings, 0},
        {{"/p", "abc"}, smPreview, 0},
        {{"/p", ""}, smPreview, 0},
        {{"/p", "99999999999"}, smPreview, 0},
        {{"/a", "5678"}, smChangePassword, 5678},
        {{"/a", "0"}, smChangePassword, 0},
        {{"/a", "abc"}, smChangePassword, 0},
        {{"/a"}, smSettings, 0},
        {{"/a", "5678", "ignored"}, smChangePassword, 5678},
        {{"s"}, smSettings, 0},
        {{"/"}, smSettings, 0},
        {{""}, smSettings, 0},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &argument : c.arguments)
            shown += "[" + argument + "]";
        SCOPED_TRACE(shown);
        // The parser writes to process-wide globals. Clearing them here makes a case that leaves
        // them untouched compare against 0, not against the previous case's value.
        ParentWindow = 0;
        PreviousForegroundWindow = 0;
        ParseCommandLine(c.arguments, &FakeForeground);
        EXPECT_EQ(SaverMode, c.mode);
        EXPECT_EQ(ParentWindow, c.parent);
        // Only full-screen runs record the foreground window. Every other mode must leave it at 0.
        EXPECT_EQ(PreviousForegroundWindow, c.mode == smFullScreen ? FakeForeground() : 0u);
    }
}
