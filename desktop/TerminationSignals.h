// The session, a terminal or the screen-saver daemon ends a run with SIGTERM,
// SIGINT or SIGHUP (xscreensaver stops its screen savers with SIGTERM). The
// run then ends as if its window had been closed: music silent, the browser
// and its renderer processes gone, the screen as it was.
//
// A run whose GUI thread is stuck (a read from a share that stopped
// answering, say) never gets to its event loop. A watchdog thread then ends
// the process itself, a short while after the signal. It first ends the
// process's connections, as the exit would, since a thread stuck in a
// file system that does not answer holds the exit up: whatever the run
// holds on the display (grabs, the server's saver suspension, its windows)
// goes with its connection, and the rest is the caller's to undo.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <thread>

class QSocketNotifier;

namespace desktop {

// While it exists, the three signals call onSignal on the GUI thread, from
// the event loop. The signal handler itself only writes a byte into a socket
// and a pipe, the one thing a handler may safely do. The GUI thread, which
// must create it, blocks the three signals, so that the kernel hands them to
// a thread that can run the handler even when the GUI thread is stuck in a
// system call.
class TerminationSignals : public QObject {
public:
    // How long a run has, after the signal, to end in order.
    static constexpr std::chrono::milliseconds kDefaultGrace {2000};

    // When the object still exists grace after the first signal, the
    // watchdog thread ends the process's connections, runs beforeForcedEnd
    // and ends the process with _exit(128 + the signal's number).
    // beforeForcedEnd must not need the GUI thread nor the process's old
    // connections, and is given at most two seconds.
    explicit TerminationSignals(std::function<void()> onSignal, std::function<void()> beforeForcedEnd = {},
                                std::chrono::milliseconds grace = kDefaultGrace);
    ~TerminationSignals() override;

    // In the child of a fork, before it runs another program: the signals
    // as a program expects to find them, neither blocked nor caught. Done
    // by itself for fork(); a launcher that bypasses fork's handlers (a
    // QProcess) calls it from its child's modifier. Async-signal-safe.
    static void ResetInChild();
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

private:
    void ReadSignal();
    void Watch();

    std::function<void()> m_onSignal;
    std::function<void()> m_beforeForcedEnd;
    std::chrono::milliseconds m_grace;
    QSocketNotifier *m_notifier = nullptr;
    std::thread m_watchdog;
    // Written by the destructor: the run has ended in order.
    int m_ended[2] = {-1, -1};
};

} // namespace desktop
