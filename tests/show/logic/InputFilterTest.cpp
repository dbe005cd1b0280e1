/*
 * Tests the show's input filter. DecideInput turns an input kind, an escape flag, the exit
 * conditions and a tolerance the caller keeps into whether the show closes and whether the event
 * is swallowed. MouseTimerTicked reports two-second ticks against a counter the caller also keeps.
 * The last test combines them in the order the show uses: at each move it asks the timer, re-arms
 * the tolerance on a tick, then decides the move.
 */
#include "show/logic/InputFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Positional builder so table rows stay short; arguments must follow the field order move, press,
// keyboard, cursor, only-escape.
TExitConditions Conditions(bool move, bool press, bool key, bool cursor, bool onlyEsc)
{
    TExitConditions c;
    c.MouseMove = move;
    c.MousePress = press;
    c.KeyboardPress = key;
    c.ShowCursor = cursor;
    c.OnlyEscKeyExit = onlyEsc;
    return c;
}

} // namespace

// A press that ends the show is also Handled, so the click never reaches the page. ShowCursor
// turns mouse exits off but keeps any key, and OnlyEscKeyExit leaves Escape alone. Escape still
// closes when all four exits are off, but not when moves alone end the show. Other inputs never
// close.
TEST(InputFilter, ExitConditionsTable)
{
    enum Input { Key, Escape, Move, Press, Other };
    struct Case {
        const char *what;
        TExitConditions conditions;
        Input input;
        bool close;
        bool handled;
    } cases[] = {
        {"defaults: key", Conditions(false, true, true, false, false), Key, true, false},
        {"defaults: click is swallowed", Conditions(false, true, true, false, false), Press, true, true},
        {"defaults: move", Conditions(false, true, true, false, false), Move, false, false},
        {"no keyboard: key", Conditions(false, true, false, false, false), Key, false, false},
        {"no keyboard: escape", Conditions(false, true, false, false, false), Escape, false, false},
        {"no press: click reaches the page", Conditions(true, false, true, false, false), Press, false, false},
        {"cursor: any key", Conditions(true, true, false, true, false), Key, true, false},
        {"cursor: click", Conditions(true, true, true, true, false), Press, false, false},
        {"cursor: move", Conditions(true, true, true, true, false), Move, false, false},
        {"only escape: escape", Conditions(true, true, false, false, true), Escape, true, false},
        {"only escape: other key", Conditions(true, true, true, false, true), Key, false, false},
        {"only escape: click", Conditions(true, true, true, false, true), Press, false, false},
        {"only escape: move", Conditions(true, true, true, false, true), Move, false, false},
        {"all off: key", Conditions(false, false, false, false, false), Key, false, false},
        {"all off: click", Conditions(false, false, false, false, false), Press, false, false},
        {"all off: move", Conditions(false, false, false, false, false), Move, false, false},
        // Nothing else would end the show, so Escape does.
        {"all off: escape still ends", Conditions(false, false, false, false, false), Escape, true, false},
        {"only moves end: escape", Conditions(true, false, false, false, false), Escape, false, false},
        {"middle button, wheel, releases", Conditions(true, true, true, false, false), Other, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A tolerance of 0 forgives no move, so a counting move closes at once.
        int32_t tolerance = 0; // a move counts at once
        // Escape is sent as a KeyPress with the escape flag set, so Key and Escape share a kind
        // and differ only in that flag.
        const TInputKind kind = c.input == Key || c.input == Escape ? TInputKind::KeyPress
                                : c.input == Move                   ? TInputKind::MouseMove
                                : c.input == Press                  ? TInputKind::LeftOrRightPress
                                                                    : TInputKind::Other;
        const TInputDecision decision = DecideInput(kind, c.input == Escape, c.conditions, tolerance);
        EXPECT_EQ(decision.RequestClose, c.close);
        EXPECT_EQ(decision.Handled, c.handled);
    }
}

// Six counting moves are forgiven and use the armed tolerance up exactly; the seventh closes.
TEST(InputFilter, SixMovesAreToleratedTheSeventhCounts)
{
    const TExitConditions moves = Conditions(true, true, true, false, false);
    int32_t tolerance = kMouseMoveToleranceArmed;
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(DecideInput(TInputKind::MouseMove, false, moves, tolerance).RequestClose) << i;
    EXPECT_EQ(tolerance, 0);
    EXPECT_TRUE(DecideInput(TInputKind::MouseMove, false, moves, tolerance).RequestClose);

    // Moves that do not count use up nothing.
    tolerance = 2;
    // Moves do not end the show under these conditions, so the tolerance must stay at 2.
    DecideInput(TInputKind::MouseMove, false, Conditions(false, true, true, false, false), tolerance);
    EXPECT_EQ(tolerance, 2);
}

// counted holds the ticks already reported. At 4000 tick 2 is reported, and a second ask at 4000
// reports nothing. At 11500 ticks 3 to 5 have passed but count once, leaving counted at 5. 12000
// is tick 6, so it reports true.
TEST(InputFilter, TheMouseTimerTicksEveryTwoSecondsFromItsStart)
{
    struct Asked {
        int64_t at; // ms since the timer started
        bool ticked;
    };
    // One timer asked at these moments in turn.
    const Asked asked[] = {
        {0, false},     {1999, false}, {2000, true}, {2001, false}, {3999, false},
        {4000, true},   {4000, false}, // the same tick counts once
        {11500, true},  // several ticks while nobody asked re-arm once
        {11999, false}, {12000, true}, {13000, false},
    };
    // Starting at 0 means time 0 is not a tick; the first comes at 2000.
    int64_t counted = 0;
    for (const Asked &a : asked)
        EXPECT_EQ(MouseTimerTicked(a.at, counted), a.ticked) << a.at;
}

// The show's filter as it runs: at each mouse move the timer is asked
// first, and a tick re-arms the tolerance before the move is decided.
TEST(InputFilter, MovesEndTheShowOnlyWhenSevenFallBetweenTwoTicks)
{
    // In "seven across a tick", four moves before 2000 use tolerance, the tick at 2000 re-arms
    // before the fifth, and only three follow. In "too late", the seventh move at 1999 closes
    // before the tick at 2000 could re-arm.
    struct Case {
        const char *what;
        std::vector<int64_t> moves; // ms since the window was created
        int endsAt;                 // the move that asks to close, -1: none
    } cases[] = {
        {"seven in one period", {100, 200, 300, 400, 500, 600, 700}, 6},
        {"six a period never end it", {100, 300, 500, 700, 900, 1100, 2100, 2300, 2500, 2700, 2900, 3100}, -1},
        {"seven across a tick", {1900, 1920, 1940, 1960, 2000, 2020, 2040}, -1},
        {"the tick just after the seventh is too late", {1300, 1400, 1500, 1600, 1700, 1800, 1999, 2000}, 6},
        {"a long quiet spell re-arms", {100, 200, 300, 400, 500, 600, 60000, 60001, 60002, 60003, 60004, 60005},
         -1},
        {"seven after a long quiet spell", {60000, 60001, 60002, 60003, 60004, 60005, 60006}, 6},
    };
    const TExitConditions moves = Conditions(true, true, true, false, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Armed as the show starts, before any tick.
        int32_t tolerance = kMouseMoveToleranceArmed; // armed as the show starts
        int64_t counted = 0;
        int endedAt = -1;
        // The loop stops at the first move that asks to close, so endedAt keeps its index.
        for (size_t i = 0; i < c.moves.size() && endedAt < 0; ++i) {
            // The timer is asked before the move is decided, so a move at exactly a tick sees the
            // re-armed tolerance.
            if (MouseTimerTicked(c.moves[i], counted))
                tolerance = kMouseMoveToleranceArmed;
            if (DecideInput(TInputKind::MouseMove, false, moves, tolerance).RequestClose)
                endedAt = static_cast<int>(i);
        }
        EXPECT_EQ(endedAt, c.endsAt);
    }
}
