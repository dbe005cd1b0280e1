/*
 * Takes a flock on a lock file opened beneath the saver's data folder handle, shared for shows and
 * exclusive for the sign-in window, never waiting. The descriptor kept in m_fd holds the lock
 * until the destructor closes it. When the lock is refused, a second shared attempt tells which
 * use holds it, and BusyMessage turns the outcome into the user's line.
 */
#include "StoreLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace store {

namespace {

// Retries only when a signal interrupts the call; LOCK_NB makes a held lock fail at once with
// EWOULDBLOCK.
bool Lock(int fd, int operation)
{
    int result;
    do
        result = flock(fd, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

TStoreLock::TStoreLock(int folderFd, const std::string &name, TLockUse use)
{
    // O_NOFOLLOW refuses a link at the lock file's name, O_NONBLOCK keeps a FIFO there from
    // stalling the open; a failed open leaves m_outcome at Failed.
    m_fd = openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    if (Lock(m_fd, use == TLockUse::Show ? LOCK_SH : LOCK_EX)) {
        m_outcome = TLockOutcome::Taken;
        return;
    }
    // Any error but EWOULDBLOCK is a failure to lock, not a holder.
    if (errno != EWOULDBLOCK) {
        m_outcome = TLockOutcome::Failed;
    } else if (use == TLockUse::Show) {
        m_outcome = TLockOutcome::HeldByWindow; // only a window holds it alone
    } else if (Lock(m_fd, LOCK_SH)) {
        // Shared is free: shows hold it, not another window.
        flock(m_fd, LOCK_UN);
        m_outcome = TLockOutcome::HeldByShows;
    } else {
        // Only an exclusive holder, another sign-in window, also refuses a shared lock.
        m_outcome = TLockOutcome::HeldByWindow;
    }
    // A refused lock leaves nothing to hold, so the destructor finds m_fd at -1.
    close(m_fd);
    m_fd = -1;
}

TStoreLock::~TStoreLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

std::string BusyMessage(TLockUse use, TLockOutcome outcome, const std::string &saverName)
{
    const std::string saver = "\"" + saverName + "\"";
    switch (outcome) {
    case TLockOutcome::Taken:
        return std::string();
    case TLockOutcome::HeldByWindow:
        return use == TLockUse::Show
                   ? "the sign-in window of " + saver + " is open: the show starts when it is closed"
                   : "the sign-in window of " + saver + " is open already";
    case TLockOutcome::HeldByShows:
        return "a show of " + saver + " runs: the sign-in window opens when it has ended";
    case TLockOutcome::Failed:
        break;
    }
    return "the store of " + saver + " cannot be locked";
}

} // namespace store
