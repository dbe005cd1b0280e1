/*
 * Checks NextPollInterval over a table of position, length and regular interval, each row naming
 * its case for the failure output.
 */
#include "music/logic/EndPolling.h"

#include <gtest/gtest.h>

TEST(EndPolling, NextPollInterval)
{
    struct Case {
        const char *what;
        int32_t position, length, regular, expected;
    } cases[] = {
        {"far from the end: the regular interval", 0, 60000, 1000, 1000},
        {"the end exactly one interval away", 59000, 60000, 1000, 1000},
        {"the end due before the next poll: at the end", 59300, 60000, 1000, 700},
        {"the end just ahead: watched closely", 59990, 60000, 1000, kEndWatchMs},
        {"at the end, not yet flagged", 60000, 60000, 1000, kEndWatchMs},
        {"a short stream at its start: polled at its end", 0, 600, 1000, 600},
        {"unknown length", 59500, 0, 1000, 1000},
        {"a regular interval shorter than the watch", 590, 600, 20, 20},
        {"a regular interval of 0 (no polling)", 590, 600, 0, 0},
        {"the whole range of positions", INT32_MIN, INT32_MAX, 1000, 1000},
    };
    // At 59300 of 60000 the end is 700 ms off, under the regular 1000, so 700 is expected;
    // INT32_MIN to INT32_MAX spans more than int32_t holds, yet the regular interval is still
    // expected.
    for (const Case &c : cases)
        EXPECT_EQ(NextPollInterval(c.position, c.length, c.regular), c.expected) << c.what;
}
