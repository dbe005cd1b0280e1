// The session, a terminal or the screen-saver daemon ends a run with SIGTERM,
// SIGINT or SIGHUP (xscreensaver stops its screen savers with SIGTERM). The
// run then ends as if its window had been closed: music silent, the browser
// and its renderer processes gone, the screen as it was.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace desktop {

// While it exists, the three signals call onSignal on the GUI thread, from
// the event loop. The signal handler itself only writes a byte into a socket
// pair, the one thing a handler may safely do.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

private:
    void ReadSignal();

    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace desktop
