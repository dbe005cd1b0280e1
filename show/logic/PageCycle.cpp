/*
 * Holds the page cycle's arithmetic, with no browser involved. The page timer's ticks count
 * towards the load limit while a page loads and towards the display time after it. The idle-tick
 * pair lets a caller sleep through display ticks and then count them. The choosers pick an index
 * and StartLoading moves the cycle to it. WhenUnreachable decides what happens to an item that
 * fails.
 */
#include "PageCycle.h"

#include "util/Random.h"
#include "util/TextUtils.h"

#include <algorithm>
#include <limits>

TPageTickAction PageTimerTick(TPageCycle &cycle, int32_t webInterval, int32_t webMaxInterval)
{
    // Computed in 64 bits: a setting of 300000000 seconds must not wrap.
    if (cycle.PageLoading == 1) {
        // Settings are multiplied by ten to get ticks. With webMaxInterval 30 the limit is 300
        // ticks, and the tick that finds 300 already counted asks for the next page.
        if (cycle.PageLoadTicks < int64_t(webMaxInterval) * 10) {
            ++cycle.PageLoadTicks;
            return TPageTickAction::Wait;
        }
        return TPageTickAction::NextPage;
    }
    // -1 is the state before any page, so the first tick loads a page at once.
    if (cycle.PageShowTicks == -1)
        return TPageTickAction::NextPage;
    if (cycle.PageShowTicks < int64_t(webInterval) * 10) {
        ++cycle.PageShowTicks;
        return TPageTickAction::Wait;
    }
    return TPageTickAction::NextPage;
}

int32_t IdleTicks(const TPageCycle &cycle, int32_t webInterval, int32_t limit)
{
    if (cycle.PageLoading == 1 || cycle.PageShowTicks < 0)
        return 0;
    // With webInterval 5 and 20 ticks shown, 30 ticks remain. That is clamped to the limit, and a
    // negative limit counts as 0.
    const int64_t remaining = int64_t(webInterval) * 10 - cycle.PageShowTicks;
    return static_cast<int32_t>(std::clamp<int64_t>(remaining, 0, std::max(limit, 0)));
}

void CountIdleTicks(TPageCycle &cycle, int32_t ticks)
{
    if (ticks <= 0)
        return;
    const int64_t counted = int64_t(cycle.PageShowTicks) + ticks;
    // Saturates at the int32 maximum, so repeated idle counts cannot wrap to negative.
    cycle.PageShowTicks = static_cast<int32_t>(std::min<int64_t>(counted, std::numeric_limits<int32_t>::max()));
}

int32_t ChooseNextPage(const util::TStringList &items, const std::string &currentWebPage, bool randomOrder)
{
    const auto count = static_cast<int32_t>(items.size());
    if (count == 0)
        return -1;
    if (randomOrder) {
        // Drawing again can only succeed when some item differs.
        const bool anotherExists =
            count >= 2 && std::any_of(items.begin(), items.end(), [&](const std::string &item) {
                return item != currentWebPage;
            });
        int32_t index;
        do
            index = util::RandomIndex(count);
        while (anotherExists && items[static_cast<size_t>(index)] == currentWebPage);
        return index;
    }
    int32_t current = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (util::EqualsNoCase(items[static_cast<size_t>(i)], currentWebPage)) {
            current = i;
            break;
        }
    }
    // If the page is not found, current stays -1 and next is 0. After the last item the index
    // wraps to 0.
    const int32_t next = current + 1;
    return next > count - 1 ? 0 : next;
}

int32_t ChooseFirstPage(const util::TStringList &items, bool randomOrder, int32_t screenNumber)
{
    const auto count = static_cast<int32_t>(items.size());
    if (count == 0 || randomOrder || screenNumber <= 0)
        return ChooseNextPage(items, "", randomOrder);
    // With 3 items, screen number 4 starts at index 1.
    return screenNumber % count;
}

void StartLoading(TPageCycle &cycle, const util::TStringList &items, int32_t index)
{
    // index must be a valid position; a -1 from the choosers has to be handled before this call.
    cycle.CurrentWebPage = items[static_cast<size_t>(index)];
    cycle.PageShowTicks = 0;
    cycle.PageLoadTicks = 0;
    cycle.PageLoading = 1;
}

TUnreachableAction WhenUnreachable(bool hasCopy, int32_t passedOver, size_t itemCount)
{
    if (hasCopy)
        return TUnreachableAction::ShowCopy;
    // A negative passedOver counts as 0. With 4 items, 3 passed over still passes over, and 4
    // rests black.
    return size_t(std::max(passedOver, 0)) < itemCount ? TUnreachableAction::PassOver : TUnreachableAction::RestBlack;
}
