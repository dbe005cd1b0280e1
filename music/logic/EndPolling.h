// When the MPEG player looks at the decoder library next. It polls at its
// regular interval (TimerFreq) while a stream plays; when the stream's end
// falls before the next regular poll, it looks at the moment the end is due
// and then every kEndWatchMs until the library flags it, so that the next
// music file follows the end at once instead of up to a whole interval later.
#pragma once

#include <cstdint>

constexpr int32_t kEndWatchMs = 20;

// Milliseconds until the next poll, from the position and length (ms) of the
// playing stream and the regular interval. A length of 0 (unknown) keeps the
// regular interval.
int32_t NextPollInterval(int32_t Position, int32_t Length, int32_t Regular);
