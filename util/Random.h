// The process-wide pseudo-random generator: the page order and the music
// order draw from it; start-up seeds it and a new music list re-seeds it.
#pragma once

#include <cstdint>
#include <random>

namespace util {

std::mt19937 &ProcessRandom();

// Seeds the generator from the clock.
void SeedProcessRandom();

// A uniform draw from 0 to count - 1 (count > 0).
int32_t RandomIndex(int32_t count);

} // namespace util
