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
