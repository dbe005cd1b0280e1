#include "ScreenShare.h"

#include "core/CommandLine.h"

#include <string>

namespace desktop {

namespace {

const std::string kLockPrefix = std::string(kLockNamePrefix) + "-";
// More monitors than anyone has; past them, screens start on the first page.
constexpr int32_t kScreenNumbers = 64;

} // namespace

ScreenShare::ScreenShare()
{
    for (int32_t number = 0; number < kScreenNumbers; ++number) {
        auto lock = std::make_unique<SingleInstanceGuard>(kLockPrefix + "screen-" + std::to_string(number));
        if (lock->Acquired()) {
            m_screenNumber = number;
            m_screenLock = std::move(lock);
            return;
        }
    }
}

ScreenShare::~ScreenShare() = default;

bool ScreenShare::TakeMusic()
{
    if (!m_musicLock)
        m_musicLock = std::make_unique<SingleInstanceGuard>(kLockPrefix + "music");
    return m_musicLock->TryAcquire();
}

} // namespace desktop
