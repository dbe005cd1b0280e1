// The page cycle of the show, without the browser: which Web item comes
// next, and what each 100 ms tick of the page timer does.
#pragma once

#include "util/PathUtils.h"

#include <cstdint>
#include <string>

// The show's state, as the page timer sees it.
struct TPageCycle {
    std::string CurrentWebPage; // the item navigated to last, as the list holds it
    int32_t PageShowTicks = -1; // ticks since the page finished loading; -1: load the first page
    int32_t PageLoadTicks = -1; // ticks since the navigation started
    int32_t PageLoading = 0;    // 1 while a navigation runs and has not completed
};

enum class TPageTickAction { Wait, NextPage };

// One tick of the page timer: counts, or says it is time for the next page.
// The load limit counts only while loading, the display time only after.
TPageTickAction PageTimerTick(TPageCycle &cycle, int32_t webInterval, int32_t webMaxInterval);

// Ticks the page timer may sleep through, at most limit: while a page
// shows, the ticks before its display time is up do nothing but count, so
// a timer that wakes once for all of them saves the processor's sleep.
// None while a page loads (it may complete at any tick) or before the
// first page.
int32_t IdleTicks(const TPageCycle &cycle, int32_t webInterval, int32_t limit);

// Counts ticks slept through as ticks of the page timer that found
// nothing due.
void CountIdleTicks(TPageCycle &cycle, int32_t ticks);

// The index of the next item, or -1 for an empty list. List order goes on
// after the first item equal to the current page (letter case aside) and
// wraps round; random order draws until the item differs from the current
// page (exactly), or takes the draw as it is when no item differs.
int32_t ChooseNextPage(const util::TStringList &items, const std::string &currentWebPage, bool randomOrder);

// The index of the first item of a show, or -1 for an empty list. Where
// several processes show at once, one a screen, each has a screen number
// (0 for the only one) and list order starts that many items further on
// (wrapping round), so that screens side by side do not show the same page
// at the same time. Random order draws as ChooseNextPage does.
int32_t ChooseFirstPage(const util::TStringList &items, bool randomOrder, int32_t screenNumber);

// Moves the cycle to item index: it is now loading.
void StartLoading(TPageCycle &cycle, const util::TStringList &items, int32_t index);

// What becomes of a web item that cannot be shown (out of reach, an error
// answer, or its load limit passed): its last good copy where there is
// one; else it is passed over at once, unless every item of the round was
// (passedOver of itemCount so far, this one included), when the screen
// rests black for the item's time before each item is tried again in its
// turn.
enum class TUnreachableAction { ShowCopy, PassOver, RestBlack };
TUnreachableAction WhenUnreachable(bool hasCopy, int32_t passedOver, size_t itemCount);
