#include "EndPolling.h"

int32_t NextPollInterval(int32_t Position, int32_t Length, int32_t Regular)
{
    if (Regular <= kEndWatchMs || Length <= 0)
        return Regular;
    const int64_t remaining = int64_t(Length) - Position;
    if (remaining >= Regular)
        return Regular;
    // The library flags the end once the last samples were heard: a little
    // after the position reaches the length.
    if (remaining > kEndWatchMs)
        return int32_t(remaining);
    return kEndWatchMs;
}
