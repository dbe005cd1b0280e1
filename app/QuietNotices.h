// The lines Qt's parts write at every run that no user can act on.
#pragma once

// Turns off, for the whole run: the web engine's account of its start
// parameters; the media back end's notes of what it loaded (FFmpeg's
// version, hardware decoders it found or not); and the Wayland text
// input's complaints when the compositor moves the keyboard between two
// windows of the program. Warnings and errors of every other kind stay.
// QT_LOGGING_RULES, when set, still has the last word.
void QuietNotices();
