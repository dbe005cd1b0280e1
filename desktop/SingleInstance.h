// One copy of the program at a time, in any mode, per user session.
#pragma once

#include <string>

namespace desktop {

// Holds an exclusive lock on a file in the user's runtime folder for the
// life of the process. The kernel drops the lock when the process dies, so a
// crashed run never blocks the next one.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const std::string &name);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // False when another process holds the guard.
    bool Acquired() const { return m_acquired; }

    // Tries once more to take a guard that another process held; true when
    // this process holds it now.
    bool TryAcquire();

    // Where the lock of that name lives: $XDG_RUNTIME_DIR, or /tmp with the
    // user id in the name.
    static std::string lockFilePath(const std::string &name);

private:
    int m_fd = -1;
    bool m_acquired = false;
};

} // namespace desktop
