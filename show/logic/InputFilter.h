// What an input event means to the show: the exit conditions applied to a
// key press, a mouse move or a button press. No windows here.
#pragma once

#include <cstdint>

struct TExitConditions {
    bool MouseMove = false;
    bool MousePress = true;
    bool KeyboardPress = true;
    bool ShowCursor = false;
    bool OnlyEscKeyExit = false;
};

enum class TInputKind {
    KeyPress,         // any key, Alt combinations and F10 included
    MouseMove,        // with or without a button held
    LeftOrRightPress, // the left or the right button went down
    Other,            // releases, the middle button, the wheel, double clicks, ...
};

struct TInputDecision {
    bool RequestClose = false; // the show is asked to end
    bool Handled = false;      // the event is swallowed: the page never sees it
};

// Mouse moves tolerated before one counts; re-armed every two seconds and
// after every exit request.
constexpr int32_t kMouseMoveToleranceArmed = 6;
// The mouse timer's period: the tolerance is re-armed on it, counted from
// the show window's creation, whatever the mouse does.
constexpr int64_t kMouseTimerIntervalMs = 2000;

// The mouse timer's ticks counted when they matter instead of ticked: the
// tolerance is read only at a mouse move, so it is enough to ask, at each
// one, whether the timer would have ticked since the last time, and nothing
// wakes while nobody moves the mouse. msSinceStart: the time since the
// timer started; ticksCounted: the ticks counted so far, 0 at the start.
// True when at least one more tick has come (several in a row re-arm once).
bool MouseTimerTicked(int64_t msSinceStart, int64_t &ticksCounted);

// True when no input would end the show under these conditions (the settings
// dialog allows it). The show holds the keyboard and the pointer and covers
// the screen, so Escape then ends it all the same.
bool NothingEndsTheShow(const TExitConditions &conditions);

// Applies the exit conditions to one input event. A counted mouse move uses
// up one tolerated move, or asks to close when none is left.
TInputDecision DecideInput(TInputKind kind, bool isEscape, const TExitConditions &conditions,
                           int32_t &mouseMoveTolerance);
