#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace desktop {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// What the caller's last step before a forced end may take: a display that
// does not answer does not hold the process up for ever.
constexpr unsigned kLastStepSeconds = 2;

// [0] is written by the handler, [1] read by the event loop. Neither end is
// inherited by the browser engine's child processes.
int g_socket[2] = {-1, -1};
// [1] is written by the handler, [0] read by the watchdog.
int g_wake[2] = {-1, -1};
// The GUI thread blocks the signals while the object exists; the programs
// it starts in that time must not inherit the block.
std::atomic<bool> g_unblockInChildren {false};

sigset_t TheSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

void WriteSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    // Non-blocking: a full socket or pipe already holds a request to end.
    [[maybe_unused]] ssize_t written = write(g_socket[0], &byte, 1);
    written = write(g_wake[1], &byte, 1);
    errno = savedErrno;
}

void CloseBoth(int (&ends)[2])
{
    for (int &end : ends) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

// Waits until one of fds can be read, up to timeoutMs (-1: for ever),
// through the interruptions of the signal handler, which may run on this
// thread.
bool WaitReadable(pollfd *fds, nfds_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int left = timeoutMs;
    for (;;) {
        const int ready = poll(fds, count, left);
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
        if (timeoutMs >= 0) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            left = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, remaining.count()));
        }
    }
}

// Ends every connection of the process to others at once: its display's
// (its windows, grabs and the saver's suspension go with it), the sound
// server's, the session bus's, the browser's child processes'. A thread
// stuck in a file system that does not answer (a FUSE share) cannot even
// be killed, and the process's exit then waits for it; its connections
// must not. No memory is taken (another thread may be stuck holding a
// lock), and no file is asked about: shutdown() refuses what is no socket
// without a word to its file system, which may be the one that hangs.
void EndConnections()
{
    rlimit limit {};
    const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, 1 << 16) : 1024;
    for (int fd = 0; fd < static_cast<int>(most); ++fd)
        shutdown(fd, SHUT_RDWR);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, std::function<void()> beforeForcedEnd,
                                       std::chrono::milliseconds grace)
    : m_onSignal(std::move(onSignal))
    , m_beforeForcedEnd(std::move(beforeForcedEnd))
    , m_grace(grace)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_socket) != 0) {
        g_socket[0] = g_socket[1] = -1;
        return; // the signals keep their default action: the run still ends
    }
    m_notifier = new QSocketNotifier(g_socket[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::ReadSignal);

    static std::once_flag childReset;
    std::call_once(childReset, [] { pthread_atfork(nullptr, nullptr, &TerminationSignals::ResetInChild); });

    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) == 0 && pipe2(m_ended, O_CLOEXEC) == 0) {
        const sigset_t set = TheSignals();
        // Blocked before the watchdog starts, which unblocks them for itself.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        g_unblockInChildren = true;
        try {
            m_watchdog = std::thread(&TerminationSignals::Watch, this);
        } catch (const std::system_error &) {
            // No watchdog: the GUI thread takes the signals, as it can.
            g_unblockInChildren = false;
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        }
    }
    if (!m_watchdog.joinable()) {
        CloseBoth(g_wake);
        CloseBoth(m_ended);
    }

    struct sigaction action = {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

void TerminationSignals::ResetInChild()
{
    if (!g_unblockInChildren.load())
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    const sigset_t set = TheSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (m_watchdog.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(m_ended[1], &byte, 1);
        m_watchdog.join();
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    if (g_unblockInChildren.exchange(false)) {
        const sigset_t set = TheSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    delete m_notifier;
    CloseBoth(g_socket);
    CloseBoth(g_wake);
    CloseBoth(m_ended);
}

void TerminationSignals::ReadSignal()
{
    char bytes[16];
    while (read(g_socket[1], bytes, sizeof bytes) > 0) {
    }
    if (m_onSignal)
        m_onSignal();
}

void TerminationSignals::Watch()
{
    const sigset_t set = TheSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

    pollfd waiting[2] = {{m_ended[0], POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    if (!WaitReadable(waiting, 2, -1) || waiting[0].revents != 0)
        return; // ended in order before any signal
    char signal = 0;
    if (read(g_wake[0], &signal, 1) != 1)
        return;

    // The event loop has the request; the run has its grace to end.
    pollfd ended = {m_ended[0], POLLIN, 0};
    if (WaitReadable(&ended, 1, static_cast<int>(m_grace.count())))
        return;

    // The GUI thread is stuck. The caller's last step gets a bounded time:
    // SIGALRM's default action ends the process should it hang.
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = SIG_DFL;
    sigemptyset(&alarmAction.sa_mask);
    sigaction(SIGALRM, &alarmAction, nullptr);
    sigset_t alarmSet;
    sigemptyset(&alarmSet);
    sigaddset(&alarmSet, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);
    alarm(kLastStepSeconds);
    EndConnections();
    if (m_beforeForcedEnd) {
        try {
            m_beforeForcedEnd();
        } catch (...) {
            // Nothing of the last step may keep the process from ending.
        }
    }
    _exit(128 + signal);
}

} // namespace desktop
