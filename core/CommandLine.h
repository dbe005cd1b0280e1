// The screen-saver side of the desktop's command line: /s shows, /c or no
// argument opens the settings, /p <window> previews inside that window and
// /a <window> changes the password.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TSaverMode : int32_t {
    smSettings = 1,       // no argument, or /a or /p without a window
    smConfigure = 2,      // /c
    smFullScreen = 3,     // /s and any other letter
    smPreview = 4,        // /p <window>
    smChangePassword = 5, // /a <window>
};

// Set once at start-up; every other module only reads them.
extern int32_t SaverMode;
extern uint32_t ParentWindow;             // an X11 window id; 0 for none
extern uint32_t PreviousForegroundWindow; // the active window when the show was asked for

// Asks the desktop which window is active; 0 when none is known.
using ForegroundWindowQuery = uint32_t (*)();

// Sets SaverMode and ParentWindow from the program's arguments (without the
// program name); only the first two are looked at. For the show it also
// remembers the active window, asked of foregroundWindow.
void ParseCommandLine(const std::vector<std::string> &arguments, ForegroundWindowQuery foregroundWindow = nullptr);

// Converts the second argument into ParentWindow; a text that is no number
// gives 0.
void ReadParentWindow(const std::vector<std::string> &arguments);

// xscreensaver runs a screen saver ("hack") inside a window of its own, one
// process a monitor, and names the window in the environment variable
// XSCREENSAVER_WINDOW or with -window-id <id>. The show then draws into that
// window and leaves covering the screens, grabbing input and the cursor to
// xscreensaver. Set once at start-up, before the one-copy guard.
extern uint32_t HostWindow; // an X11 window id; 0: the show covers the screens itself

// The window the show is to draw into: the id after -window-id (or
// --window-id) anywhere in the arguments, else the one in
// xscreensaverWindow (the variable's value, nullptr when unset); 0 when the
// arguments do not ask for the show or no valid id is given. Ids are decimal
// or hexadecimal after "0x".
uint32_t ReadHostWindow(const std::vector<std::string> &arguments, const char *xscreensaverWindow);

// What every lock of the program is named with: the one-copy guard, and the
// screens' and the music's locks of the shows xscreensaver starts.
constexpr const char kLockNamePrefix[] = "orlentascreensaverweb";

// The one-copy guard's name: one for the user session, or, for a show in a
// host window, one for that window, so that the processes xscreensaver
// starts for its monitors all run while a second one for the same window
// still ends at once.
std::string InstanceGuardName(uint32_t hostWindow);
