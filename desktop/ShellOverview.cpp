/*
 * Closes GNOME Shell's overview by reading its OverviewActive property through the standard
 * Properties interface and, only when it reads true, setting it to false; each call blocks at most
 * kAnswerMs.
 */
#include "ShellOverview.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace desktop {

namespace {

const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kShellPath = QStringLiteral("/org/gnome/Shell");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kOverviewActive = QStringLiteral("OverviewActive");
// A shell that does not answer in this time is left as it is.
constexpr int kAnswerMs = 1000;

} // namespace

void CloseShellOverview()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kShell))
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(kShell, kShellPath, kProperties, QStringLiteral("Get"));
    get << kShell << kOverviewActive;
    const QDBusMessage open = bus.call(get, QDBus::Block, kAnswerMs);
    // An error reply, a timeout or an empty answer leaves the shell alone; the value comes wrapped
    // in a variant.
    if (open.type() != QDBusMessage::ReplyMessage || open.arguments().isEmpty()
        || !open.arguments().first().value<QDBusVariant>().variant().toBool())
        return;
    QDBusMessage set = QDBusMessage::createMethodCall(kShell, kShellPath, kProperties, QStringLiteral("Set"));
    // The false is wrapped in QDBusVariant so it goes out as the variant that Properties.Set
    // takes.
    set << kShell << kOverviewActive << QVariant::fromValue(QDBusVariant(false));
    bus.call(set, QDBus::Block, kAnswerMs);
}

} // namespace desktop
