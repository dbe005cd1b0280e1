#include "WaylandIdleSource.h"

#include "idle/logic/IdleTime.h"

#include "ext-idle-notify-v1-client-protocol.h"

#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace idle {

namespace {

// The idle time where the compositor keeps none of its own.
constexpr unsigned kDefaultIdleSeconds = 300;

bool OnKdePlasma()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QLatin1String("KDE"));
}

// KDE Plasma's screen-lock time in seconds, 0 for never; KDE's default where
// the user has not changed it.
unsigned KdeIdleSeconds()
{
    QFile config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                 + QStringLiteral("/kscreenlockerrc"));
    std::string text;
    if (config.open(QIODevice::ReadOnly))
        text = config.readAll().toStdString();
    return KdeScreenLockSeconds(text);
}

} // namespace

std::unique_ptr<WaylandIdleSource> WaylandIdleSource::Open(std::optional<unsigned> givenSeconds, std::string &whyNot)
{
    // A connection of the watcher's own: it has no GUI, so no Qt platform
    // connection to borrow.
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        whyNot = "no Wayland compositor answers at WAYLAND_DISPLAY (" + qEnvironmentVariable("WAYLAND_DISPLAY").toStdString()
                 + "): " + std::strerror(errno);
        return nullptr;
    }
    unsigned seconds = kDefaultIdleSeconds;
    std::string timeFrom = "by default (websaver --idle SECONDS for another time)";
    if (givenSeconds) {
        seconds = *givenSeconds;
        timeFrom = "as given";
    } else if (OnKdePlasma()) {
        // KDE Plasma locks the screen at its idle time: the show comes before.
        const unsigned lockSeconds = KdeIdleSeconds();
        seconds = ShowSecondsBefore(lockSeconds);
        timeFrom = "before KDE Plasma locks the screen at " + std::to_string(lockSeconds) + " s";
    }
    std::unique_ptr<WaylandIdleSource> source(new WaylandIdleSource(display, seconds, timeFrom));
    if (!source->BindGlobals(whyNot))
        return nullptr;
    if (seconds == 0) {
        whyNot = "KDE Plasma is set never to lock the screen, so it never goes idle (websaver --idle SECONDS gives "
                 "the watcher an idle time of its own)";
        return nullptr;
    }
    source->Watch();
    return source;
}

WaylandIdleSource::WaylandIdleSource(wl_display *display, unsigned seconds, std::string timeFrom)
    : m_display(display)
    , m_seconds(seconds)
    , m_timeFrom(std::move(timeFrom))
{
}

WaylandIdleSource::~WaylandIdleSource()
{
    delete m_socket; // before the connection whose socket it watches
    if (m_notification)
        ext_idle_notification_v1_destroy(m_notification);
    if (m_notifier)
        ext_idle_notifier_v1_destroy(m_notifier);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

std::string WaylandIdleSource::Name() const
{
    return "the compositor's idle notifications (ext-idle-notify-v1), after " + std::to_string(m_seconds) + " s "
           + m_timeFrom;
}

bool WaylandIdleSource::BindGlobals(std::string &whyNot)
{
    static const wl_registry_listener registryListener = {&WaylandIdleSource::Global,
                                                          &WaylandIdleSource::GlobalRemoved};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (wl_display_roundtrip(m_display) < 0) {
        whyNot = std::string("the Wayland compositor did not answer: ") + std::strerror(wl_display_get_error(m_display));
        return false;
    }
    if (!m_notifier) {
        whyNot = "this Wayland compositor does not offer idle notifications (the ext-idle-notify-v1 protocol): start "
                 "the show with swayidle or hypridle and /s";
        return false;
    }
    if (!m_seat) {
        whyNot = "this Wayland compositor has no seat whose idleness could be told";
        return false;
    }
    return true;
}

void WaylandIdleSource::Global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *source = static_cast<WaylandIdleSource *>(data);
    // Version 1's notification, the one that honours idle inhibitors; a
    // later version adds one that heeds input alone, which is not wanted.
    if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !source->m_notifier)
        source->m_notifier = static_cast<ext_idle_notifier_v1 *>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    // The first seat: a desktop session has one.
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !source->m_seat)
        source->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void WaylandIdleSource::GlobalRemoved(void *, wl_registry *, uint32_t)
{
}

void WaylandIdleSource::Watch()
{
    static const ext_idle_notification_v1_listener notificationListener = {&WaylandIdleSource::Idled,
                                                                           &WaylandIdleSource::Resumed};
    m_notification = ext_idle_notifier_v1_get_idle_notification(m_notifier, m_seconds * 1000, m_seat);
    ext_idle_notification_v1_add_listener(m_notification, &notificationListener, this);
    wl_display_flush(m_display);
    m_socket = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_socket, &QSocketNotifier::activated, this, &WaylandIdleSource::ReadEvents);
}

void WaylandIdleSource::ReadEvents()
{
    // Events already queued keep a read from being prepared: they are
    // dispatched first.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return ConnectionFailed();
    }
    // The socket is readable, so this does not wait.
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
        return ConnectionFailed();
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        return ConnectionFailed();
}

void WaylandIdleSource::ConnectionFailed()
{
    // A closed socket stays readable: no more reads, or the loop would spin.
    m_socket->setEnabled(false);
    const int error = wl_display_get_error(m_display);
    std::string why;
    if (error == EPROTO) {
        const wl_interface *interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(m_display, &interface, &id);
        why = "the Wayland compositor refused the watcher (error " + std::to_string(code) + " on "
              + (interface ? interface->name : "the connection") + ")";
    } else if (error == EPIPE || error == ECONNRESET || error == 0) {
        why = "the Wayland compositor went away";
    } else {
        why = std::string("the connection to the Wayland compositor failed: ") + std::strerror(error);
    }
    emit Lost(QString::fromStdString(why));
}

void WaylandIdleSource::Idled(void *data, ext_idle_notification_v1 *)
{
    emit static_cast<WaylandIdleSource *>(data)->Idle();
}

void WaylandIdleSource::Resumed(void *, ext_idle_notification_v1 *)
{
    // The user is back: the compositor counts the idle time afresh and says
    // idled again after it.
}

} // namespace idle
