// The desktop's active window, through the window manager (EWMH).
#pragma once

#include <cstdint>

namespace desktop {

// The window the window manager calls active (_NET_ACTIVE_WINDOW); 0 without
// a display or a window manager.
uint32_t ActiveWindow();

// Asks the window manager to make window active again; does nothing for 0
// or without a window manager.
void ActivateWindow(uint32_t window);

// Gives window, one of this application's, the keyboard focus and grabs the
// keyboard for it, as screen savers do: keys reach it whatever window the
// window manager thinks is active. False when the grab failed (the window
// is not viewable yet, or another program holds a grab).
bool TakeKeyboard(uint32_t window);
// Lets the keyboard go again.
void ReleaseKeyboard();

} // namespace desktop
