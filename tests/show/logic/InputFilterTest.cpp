#include "show/logic/InputFilter.h"

#include <gtest/gtest.h>

namespace {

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
        int32_t tolerance = 0; // a move counts at once
        const TInputKind kind = c.input == Key || c.input == Escape ? TInputKind::KeyPress
                                : c.input == Move                   ? TInputKind::MouseMove
                                : c.input == Press                  ? TInputKind::LeftOrRightPress
                                                                    : TInputKind::Other;
        const TInputDecision decision = DecideInput(kind, c.input == Escape, c.conditions, tolerance);
        EXPECT_EQ(decision.RequestClose, c.close);
        EXPECT_EQ(decision.Handled, c.handled);
    }
}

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
    DecideInput(TInputKind::MouseMove, false, Conditions(false, true, true, false, false), tolerance);
    EXPECT_EQ(tolerance, 2);
}
