#include "GnomeIdleSource.h"

#include "idle/logic/IdleTime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace idle {

namespace {

const QString kMonitor = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kMonitorPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
// GNOME's own default, where its setting cannot be read.
constexpr unsigned kDefaultIdleSeconds = 300;
// How often a hold on idle is asked about again.
constexpr int kHeldOffPollMs = 2000;

// The desktop's idle time in seconds, 0 for never: GSettings has no Qt side,
// so its own command reads it (a fixed command line, nothing from outside).
unsigned IdleDelaySeconds()
{
    QProcess gsettings;
    gsettings.start(QStringLiteral("gsettings"),
                    {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.session"), QStringLiteral("idle-delay")});
    if (!gsettings.waitForFinished(5000) || gsettings.exitStatus() != QProcess::NormalExit || gsettings.exitCode() != 0)
        return kDefaultIdleSeconds;
    // "uint32 300"
    const QRegularExpressionMatch number
        = QRegularExpression(QStringLiteral("(\\d+)\\s*$")).match(QString::fromUtf8(gsettings.readAllStandardOutput()));
    bool ok = false;
    const unsigned seconds = number.hasMatch() ? number.captured(1).toUInt(&ok) : 0;
    return ok ? seconds : kDefaultIdleSeconds;
}

// True when something holds idle off through GNOME's session manager
// (Inhibit with the idle flag, 8); false where there is no session manager.
bool IdleInhibited(QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.SessionManager"),
                                                       QStringLiteral("/org/gnome/SessionManager"),
                                                       QStringLiteral("org.gnome.SessionManager"),
                                                       QStringLiteral("IsInhibited"));
    call << uint(8);
    const QDBusReply<bool> reply = bus.call(call, QDBus::Block, 2000);
    return reply.isValid() && reply.value();
}

// Milliseconds since the user's last input, as Mutter counts them; 0 when it
// does not answer.
quint64 IdleTimeMs(QDBusConnection &bus)
{
    const QDBusMessage call
        = QDBusMessage::createMethodCall(kMonitor, kMonitorPath, kMonitor, QStringLiteral("GetIdletime"));
    const QDBusReply<quint64> reply = bus.call(call, QDBus::Block, 2000);
    return reply.isValid() ? reply.value() : 0;
}

} // namespace

std::unique_ptr<GnomeIdleSource> GnomeIdleSource::Open(std::optional<unsigned> givenSeconds, std::string &whyNot)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kMonitor)) {
        whyNot = "no idle monitor of GNOME's on the session bus";
        return nullptr;
    }
    // GNOME blanks the screen at its idle time: the show comes before.
    const unsigned gnomeSeconds = givenSeconds ? 0 : IdleDelaySeconds();
    const unsigned seconds = givenSeconds ? *givenSeconds : ShowSecondsBefore(gnomeSeconds);
    if (seconds == 0) {
        whyNot = "GNOME is set never to go idle (Blank Screen: Never; websaver --idle SECONDS gives the watcher an idle "
                 "time of its own)";
        return nullptr;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kMonitor, kMonitorPath, kMonitor, QStringLiteral("AddIdleWatch"));
    call << quint64(seconds) * 1000;
    const QDBusReply<uint> watch = bus.call(call, QDBus::Block, 5000);
    if (!watch.isValid()) {
        whyNot = "GNOME's idle monitor refused a watch: " + watch.error().message().toStdString();
        return nullptr;
    }
    std::unique_ptr<GnomeIdleSource> source(new GnomeIdleSource(watch.value(), seconds, gnomeSeconds));
    // Only Mutter's own signal counts, not one sent by another program.
    bus.connect(kMonitor, kMonitorPath, kMonitor, QStringLiteral("WatchFired"), source.get(), SLOT(WatchFired(uint)));
    return source;
}

GnomeIdleSource::GnomeIdleSource(uint watch, unsigned seconds, unsigned gnomeSeconds)
    : m_watch(watch)
    , m_seconds(seconds)
    , m_gnomeSeconds(gnomeSeconds)
    , m_heldOff(new QTimer(this))
{
    m_heldOff->setInterval(kHeldOffPollMs);
    connect(m_heldOff, &QTimer::timeout, this, &GnomeIdleSource::AskAgain);
}

std::string GnomeIdleSource::Name() const
{
    const std::string after = "GNOME's idle monitor, after " + std::to_string(m_seconds) + " s";
    if (m_gnomeSeconds == 0)
        return after + " as given";
    return after + ", before GNOME blanks the screen at " + std::to_string(m_gnomeSeconds) + " s";
}

void GnomeIdleSource::WatchFired(uint id)
{
    if (id != m_watch)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (IdleInhibited(bus)) {
        m_heldOff->start();
        return;
    }
    emit Idle();
}

void GnomeIdleSource::AskAgain()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (IdleTimeMs(bus) < quint64(m_seconds) * 1000) {
        m_heldOff->stop(); // the user came back: the next watch decides
        return;
    }
    if (IdleInhibited(bus))
        return;
    m_heldOff->stop();
    emit Idle();
}

} // namespace idle
