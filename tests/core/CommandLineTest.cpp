/*
 * Checks how the command line sets the shared globals SaverMode, ParentWindow and
 * PreviousForegroundWindow, and how a host window is found. ParseCommandLine reads the arguments
 * and takes the foreground window from the function it is given. The tests clear the two window
 * globals before each parse, so a value left by an earlier case cannot pass for a new one.
 * ReadHostWindow returns a window only when the arguments select the full-screen show.
 * InstanceGuardName derives a separate guard name for each host window.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// Returns a fixed nonzero value, so a test can tell whether the parser stored the foreground
// window; only the full-screen mode does.
uint32_t FakeForeground()
{
    return 0x2a00007;
}

} // namespace

TEST(ParseCommandLine, ChoosesTheRunByTheLetter)
{
    // The character after the first one picks the mode, in any letter case. "xc" gives configure,
    // "/x" and "/screen" give the show, and "s", "/" and "" have no second character, so they give
    // settings. For preview and password change the next argument is the window: decimal, 0x or $
    // hexadecimal, leading blanks allowed. Text, an empty argument or a value beyond 32 bits gives
    // 0, and a missing one falls back to settings. The full-screen mode ignores a number after it.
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
        // The brackets make an empty argument visible in the failure trace.
        std::string shown;
        for (const std::string &argument : c.arguments)
            shown += "[" + argument + "]";
        SCOPED_TRACE(shown);
        ParentWindow = 0;
        PreviousForegroundWindow = 0;
        ParseCommandLine(c.arguments, &FakeForeground);
        EXPECT_EQ(SaverMode, c.mode);
        EXPECT_EQ(ParentWindow, c.parent);
        // Only the full-screen mode records the foreground window; every other mode must leave the
        // cleared 0.
        EXPECT_EQ(PreviousForegroundWindow, c.mode == smFullScreen ? FakeForeground() : 0u);
    }
}

TEST(ReadHostWindow, FindsTheWindowXscreensaverGivesTheShow)
{
    // The variable's value may be decimal or hexadecimal with 0x or 0X. A -window-id or
    // --window-id argument wins over it, unless that argument's value is no number. With the
    // variable unset and no value after the flag, the result is 0. An empty value, a bare "0x", a
    // bad digit, a leading blank, a minus sign, a value beyond 32 bits or zero all give 0. Modes
    // other than the show give 0 even with a valid variable, and "-c" first selects configure.
    struct Case {
        std::vector<std::string> arguments;
        const char *variable; // XSCREENSAVER_WINDOW; nullptr: unset
        uint32_t window;
    } cases[] = {
        // As xscreensaver starts its hacks, and as its settings preview may.
        {{"--root"}, "0x400008", 0x400008},
        {{"-root"}, "0x400008", 0x400008},
        {{"--root"}, "4194312", 4194312},
        {{"/s"}, "0X1e00007", 0x1e00007},
        {{"-window-id", "0x600010"}, nullptr, 0x600010},
        {{"--root", "-window-id", "0x600010"}, nullptr, 0x600010},
        {{"--root", "--window-id", "6291472"}, nullptr, 6291472},
        {{"-window-id", "0x600010"}, "0x400008", 0x600010},
        {{"-window-id", "junk"}, "0x400008", 0x400008},
        {{"--root", "-window-id"}, nullptr, 0},
        // A show of its own.
        {{"/s"}, nullptr, 0},
        {{"--root"}, nullptr, 0},
        {{"--root"}, "", 0},
        {{"--root"}, "0x", 0},
        {{"--root"}, "0x40000g", 0},
        {{"--root"}, " 0x400008", 0},
        {{"--root"}, "-1", 0},
        {{"--root"}, "0x100000000", 0},
        {{"--root"}, "0", 0},
        // Only the show draws into a host window.
        {{"/c"}, "0x400008", 0},
        {{"/p", "1234"}, "0x400008", 0},
        {{"/a", "1234"}, "0x400008", 0},
        {{}, "0x400008", 0},
        {{"/"}, "0x400008", 0},
        {{"-c", "-window-id", "0x600010"}, nullptr, 0},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &argument : c.arguments)
            shown += "[" + argument + "]";
        SCOPED_TRACE(shown + " XSCREENSAVER_WINDOW=" + (c.variable ? c.variable : "(unset)"));
        EXPECT_EQ(ReadHostWindow(c.arguments, c.variable), c.window);
    }
}

TEST(ReadHostWindow, TheArgumentsThatNameAHostStillSelectTheShow)
{
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--root"}, {"-root"}, {"-window-id", "0x600010"}}) {
        // These host arguments carry no mode letter of the "/s" kind, yet the parse must still
        // choose the full-screen mode.
        ParseCommandLine(arguments);
        EXPECT_EQ(SaverMode, smFullScreen) << arguments[0];
    }
}

TEST(InstanceGuardName, OneGuardForTheSessionAndOneForEachHostWindow)
{
    // Zero means no host and gives the bare name. A host window appends "-window-" and its id in
    // lowercase hex with 0x, so two host windows never share a guard.
    EXPECT_EQ(InstanceGuardName(0), "orlentascreensaverweb");
    EXPECT_EQ(InstanceGuardName(0x400008), "orlentascreensaverweb-window-0x400008");
    EXPECT_NE(InstanceGuardName(0x400008), InstanceGuardName(0x40000e));
}
