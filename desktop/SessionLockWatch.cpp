/*
 * Watches the session's lock on two buses: the constructor finds this process's logind session on
 * the system bus and subscribes to its Lock signal, then subscribes on the session bus to
 * ActiveChanged from each screen-saver service. Both slots end in the single onLocked callback,
 * and LockedNow asks the same sources directly instead of waiting for a signal. Every query is a
 * blocking call with a 2000 ms timeout, and any failure or missing bus counts as unlocked.
 */
#include "SessionLockWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QString>

#include <unistd.h>

namespace desktop {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");

// The screen-saver services whose ActiveChanged means the lock screen is up:
// the freedesktop one (KDE Plasma, Xfce, LXQt and others) and GNOME's. KDE
// sends it on two paths, hence no path in the match.
struct ScreenSaverService {
    const char *name;
    const char *path;
};
const ScreenSaverService kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

// This process's logind session: the one XDG_SESSION_ID names, else the one
// logind finds for the process. Empty outside a session or without logind.
QString SessionPath(QDBusConnection &bus)
{
    if (!bus.isConnected())
        return {};
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    // With XDG_SESSION_ID set, logind is asked for that session by id; otherwise it is asked which
    // session holds this process id.
    QDBusMessage call = id.isEmpty()
        ? QDBusMessage::createMethodCall(kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                         "GetSessionByPID")
        : QDBusMessage::createMethodCall(kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                         "GetSession");
    if (id.isEmpty())
        call << quint32(getpid());
    else
        call << QString::fromLocal8Bit(id);
    const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, 2000);
    // An error or timeout gives an empty path, which leaves Lock unwatched and LockedHint false.
    return reply.isValid() ? reply.value().path() : QString();
}

bool SessionLockedHint(QDBusConnection &bus, const QString &path)
{
    if (path.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, path, "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 2000);
    // LockedHint arrives wrapped in a D-Bus variant; an error reply counts as unlocked.
    return reply.isValid() && reply.value().variant().toBool();
}

bool ScreenSaverActive(QDBusConnection &bus, const ScreenSaverService &service)
{
    // An unregistered service counts as inactive without a call being made.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service.name))
        return false;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(service.name, service.path, service.name, "GetActive");
    const QDBusReply<bool> reply = bus.call(call, QDBus::Block, 2000);
    return reply.isValid() && reply.value();
}

} // namespace

SessionLockWatch::SessionLockWatch(std::function<void()> onLocked)
    : m_onLocked(std::move(onLocked))
{
    QDBusConnection system = QDBusConnection::systemBus();
    m_session = SessionPath(system);
    if (!m_session.isEmpty())
        system.connect(kLogin, m_session, "org.freedesktop.login1.Session", "Lock", this, SLOT(SessionLocked()));

    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    if (sessionBus.isConnected()) {
        for (const ScreenSaverService &service : kScreenSavers)
            sessionBus.connect(service.name, QString(), service.name, "ActiveChanged", this,
                               SLOT(ScreenSaverActiveChanged(bool)));
    }
}

bool SessionLockWatch::LockedNow() const
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (SessionLockedHint(system, m_session))
        return true;
    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    for (const ScreenSaverService &service : kScreenSavers)
        if (ScreenSaverActive(sessionBus, service))
            return true;
    return false;
}

void SessionLockWatch::SessionLocked()
{
    m_onLocked();
}

void SessionLockWatch::ScreenSaverActiveChanged(bool active)
{
    // ActiveChanged(false), the lock screen going away, calls nothing.
    if (active)
        m_onLocked();
}

} // namespace desktop
