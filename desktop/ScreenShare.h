// xscreensaver starts one show process a monitor, all at once. They share
// out between them what only one should do, through locks in the user's
// runtime folder that the kernel drops when a process ends: each process
// takes the lowest free screen number, and the first to take the music lock
// plays the music.
#pragma once

#include "desktop/SingleInstance.h"

#include <cstdint>
#include <memory>

namespace desktop {

class ScreenShare {
public:
    // Takes the lowest screen number no running show holds.
    ScreenShare();
    ~ScreenShare();
    ScreenShare(const ScreenShare &) = delete;
    ScreenShare &operator=(const ScreenShare &) = delete;

    // 0 for the first process, 1 for the next, ...
    int32_t ScreenNumber() const { return m_screenNumber; }

    // True when this process plays the music: it holds the music lock, or
    // takes it now because the process that held it has ended.
    bool TakeMusic();

private:
    int32_t m_screenNumber = 0;
    std::unique_ptr<SingleInstanceGuard> m_screenLock;
    std::unique_ptr<SingleInstanceGuard> m_musicLock;
};

} // namespace desktop
