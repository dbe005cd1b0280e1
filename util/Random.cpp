/*
 * One mt19937 shared by the process through a function-local static. Until SeedProcessRandom runs
 * it keeps its default seed, so draws repeat from run to run.
 */
#include "Random.h"

#include <chrono>

namespace util {

std::mt19937 &ProcessRandom()
{
    static std::mt19937 generator;
    return generator;
}

void SeedProcessRandom()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    // XOR with the value shifted right by 32 folds the high half of the tick count into the 32-bit
    // seed.
    ProcessRandom().seed(static_cast<std::mt19937::result_type>(now ^ (now >> 32)));
}

int32_t RandomIndex(int32_t count)
{
    return std::uniform_int_distribution<int32_t>(0, count - 1)(ProcessRandom());
}

} // namespace util
