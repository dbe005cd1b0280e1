// GNOME Shell's Activities overview. While it is open, the shell draws every
// window inside it as a small picture, a show's full-screen windows too, and
// keys go to its search: a show closes it before its windows appear.
#pragma once

namespace desktop {

// Closes the overview where GNOME Shell runs on the session bus and has it
// open; does nothing elsewhere. Waits at most a moment for the shell.
void CloseShellOverview();

} // namespace desktop
