// A show never runs under a lock screen. Desktops announce their lock on
// D-Bus: logind sends Lock to the session on the system bus (loginctl
// lock-session, a lid closed, a locker such as swaylock or xss-lock started
// from it), and GNOME, KDE Plasma and others send ActiveChanged(true) from
// their screen-saver service on the session bus when the lock screen comes.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace desktop {

// While it exists, onLocked is called on the GUI thread when the session
// locks. Signals count only from the owner of the service's well-known name,
// so another program on the bus cannot end the show by sending one. Where a
// bus or a service is missing there is simply nothing to hear.
class SessionLockWatch : public QObject {
    Q_OBJECT

public:
    explicit SessionLockWatch(std::function<void()> onLocked);
    SessionLockWatch(const SessionLockWatch &) = delete;
    SessionLockWatch &operator=(const SessionLockWatch &) = delete;

    // True when the session is locked already: logind's LockedHint, or a
    // screen-saver service that says its lock screen is up.
    bool LockedNow() const;

private slots:
    void SessionLocked();
    void ScreenSaverActiveChanged(bool active);

private:
    std::function<void()> m_onLocked;
    // This process's logind session; empty outside one.
    QString m_session;
};

} // namespace desktop
