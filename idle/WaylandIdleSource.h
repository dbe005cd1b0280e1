// Idle on Wayland compositors that offer idle notifications (the
// ext-idle-notify-v1 protocol: KDE Plasma 5.27 and later, sway 1.8 and
// later, labwc, Hyprland): the compositor tells when the seat has had no
// input for the idle time, and it holds that off while a program inhibits
// idle (a video playing, sway's inhibit_idle). The idle time is KDE's
// screen-lock time on KDE Plasma; other compositors keep none, so there it
// is a default the user may change with the watcher's command line.
#pragma once

#include "IdleSource.h"

#include <optional>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;

namespace idle {

class WaylandIdleSource : public IdleSource {
    Q_OBJECT

public:
    // Null without a compositor to connect to, when it offers no idle
    // notifications, or when KDE Plasma is set never to lock the screen and
    // no time is given. givenSeconds: the watcher's own idle time, which
    // counts before the desktop's.
    static std::unique_ptr<WaylandIdleSource> Open(std::optional<unsigned> givenSeconds, std::string &whyNot);
    ~WaylandIdleSource() override;

    std::string Name() const override;

private:
    WaylandIdleSource(wl_display *display, unsigned seconds, std::string timeFrom);
    // Binds the globals the source needs; false when one is missing.
    bool BindGlobals(std::string &whyNot);
    void Watch();
    // The connection's socket is readable: its events read and dispatched,
    // or the connection's end told.
    void ReadEvents();
    void ConnectionFailed();

    static void Global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void GlobalRemoved(void *data, wl_registry *registry, uint32_t name);
    static void Idled(void *data, ext_idle_notification_v1 *notification);
    static void Resumed(void *data, ext_idle_notification_v1 *notification);

    wl_display *m_display;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    ext_idle_notifier_v1 *m_notifier = nullptr;
    ext_idle_notification_v1 *m_notification = nullptr;
    QSocketNotifier *m_socket = nullptr;
    unsigned m_seconds;
    // Where the idle time comes from, for Name().
    std::string m_timeFrom;
};

} // namespace idle
