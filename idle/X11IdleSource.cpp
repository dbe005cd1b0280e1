/*
 * Opens an X connection of the source's own and checks that the server has the screen-saver
 * extension. On success it asks the server for screen-saver notifications on the root window. A Qt
 * socket notifier on the connection's descriptor drives ReadEvents, which drains every queued
 * event and emits Idle each time the server's saver turns on; it drops every other event. The
 * given idle time is kept only so that Name() can mention it, because the server's own timeout
 * decides when the saver comes on.
 */
#include "X11IdleSource.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace idle {

std::unique_ptr<X11IdleSource> X11IdleSource::Open(std::optional<unsigned> givenSeconds, std::string &whyNot)
{
    auto connection = std::make_unique<desktop::OwnX11Connection>();
    Display *display = connection->Get();
    if (!display) {
        whyNot = "no X display to watch (DISPLAY is unset or the server refuses)";
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    // The event base is kept because screen-saver notifications arrive as event types offset from
    // it, and ReadEvents compares against eventBase + ScreenSaverNotify.
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        whyNot = "the X server has no screen-saver extension to tell idleness";
        return nullptr;
    }
    return std::unique_ptr<X11IdleSource>(new X11IdleSource(std::move(connection), eventBase, givenSeconds));
}

X11IdleSource::X11IdleSource(std::unique_ptr<desktop::OwnX11Connection> connection, int eventBase,
                             std::optional<unsigned> givenSeconds)
    : m_connection(std::move(connection))
    , m_display(m_connection->Get())
    , m_eventBase(eventBase)
    , m_notifier(new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this))
    , m_givenSeconds(givenSeconds)
{
    // Without this input selected on the root window the server sends no ScreenSaverNotify events;
    // the flush sends the request at once rather than leaving it in Xlib's buffer.
    XScreenSaverSelectInput(m_display, DefaultRootWindow(m_display), ScreenSaverNotifyMask);
    XFlush(m_display);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11IdleSource::ReadEvents);
}

X11IdleSource::~X11IdleSource()
{
    delete m_notifier; // before the connection whose socket it watches
}

std::string X11IdleSource::Name() const
{
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    // Read on each call, so the name shows the server's timeout as it is now; a timeout of 0 means
    // its saver is off.
    XGetScreenSaver(m_display, &timeout, &interval, &blanking, &exposures);
    std::string name = timeout > 0 ? "the X server's screen saver, after " + std::to_string(timeout) + " s"
                                   : "the X server's screen saver, which is off now (xset s off)";
    if (m_givenSeconds)
        name += " (the server's own time, which xset s sets: the " + std::to_string(*m_givenSeconds)
                + " s given count only on GNOME and Wayland)";
    return name;
}

void X11IdleSource::ReadEvents()
{
    // XPending reads whatever the socket holds and counts the queued events, so the loop empties
    // Xlib's whole queue before returning to the event loop.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != m_eventBase + ScreenSaverNotify)
            continue;
        const auto *notify = reinterpret_cast<const XScreenSaverNotifyEvent *>(&event);
        if (notify->state == ScreenSaverOn)
            emit Idle();
    }
}

} // namespace idle
