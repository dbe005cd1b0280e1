// One process at a time on a saver's store: a lock file in the saver's
// data folder, taken shared by its shows (xscreensaver runs one a monitor,
// and they share the store) and alone by its sign-in window, never waiting.
#pragma once

#include <string>

namespace store {

enum class TLockUse { Show, SignIn };

enum class TLockOutcome {
    Taken,
    HeldByWindow, // the sign-in window has the store
    HeldByShows,  // shows run on the store
    Failed,       // the lock file cannot be opened or locked
};

// Holds the lock taken on the file name in folderFd until destroyed.
class TStoreLock {
public:
    TStoreLock() = default;
    TStoreLock(int folderFd, const std::string &name, TLockUse use);
    ~TStoreLock();
    TStoreLock(const TStoreLock &) = delete;
    TStoreLock &operator=(const TStoreLock &) = delete;

    TLockOutcome Outcome() const { return m_outcome; }

private:
    int m_fd = -1;
    TLockOutcome m_outcome = TLockOutcome::Failed;
};

// The one line that says why a use of saverName's store cannot start
// (without "websaver: "); empty where it was taken.
std::string BusyMessage(TLockUse use, TLockOutcome outcome, const std::string &saverName);

} // namespace store
