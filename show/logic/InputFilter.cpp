/*
 * Turns one input event into two answers under the exit conditions: whether the show is asked to
 * end, and whether the page is kept from seeing the event. It also tells, at a mouse move, whether
 * the mouse timer has ticked since it was last asked, so the caller knows when to re-arm the
 * tolerance.
 */
#include "InputFilter.h"

bool NothingEndsTheShow(const TExitConditions &c)
{
    return !c.MouseMove && !c.MousePress && !c.KeyboardPress && !c.ShowCursor && !c.OnlyEscKeyExit;
}

TInputDecision DecideInput(TInputKind kind, bool isEscape, const TExitConditions &c, int32_t &mouseMoveTolerance)
{
    TInputDecision decision;
    // With the cursor shown, or only Escape counting, the mouse belongs to
    // the page.
    const bool mouseBelongsToPage = c.ShowCursor || c.OnlyEscKeyExit;
    switch (kind) {
    case TInputKind::KeyPress:
        // Keys always reach the page.
        decision.RequestClose = c.OnlyEscKeyExit ? isEscape
                                                 : (c.ShowCursor || c.KeyboardPress || (isEscape && NothingEndsTheShow(c)));
        break;
    case TInputKind::MouseMove:
        if (mouseBelongsToPage || !c.MouseMove)
            break;
        // With the armed tolerance of 6, six counted moves pass as the value drops to 0, and the
        // seventh asks to close.
        if (mouseMoveTolerance > 0)
            --mouseMoveTolerance;
        else
            decision.RequestClose = true;
        break;
    case TInputKind::LeftOrRightPress:
        if (mouseBelongsToPage || !c.MousePress)
            break;
        decision.RequestClose = true;
        // A counted click is swallowed, so it ends the show without clicking anything on the page.
        decision.Handled = true;
        break;
    case TInputKind::Other:
        break;
    }
    return decision;
}

bool MouseTimerTicked(int64_t msSinceStart, int64_t &ticksCounted)
{
    // Integer division floors. A call at 4100 ms counts 2 ticks, and a later one at 5900 ms still
    // finds 2 and returns false.
    const int64_t ticks = msSinceStart / kMouseTimerIntervalMs;
    if (ticks <= ticksCounted)
        return false;
    ticksCounted = ticks;
    return true;
}
