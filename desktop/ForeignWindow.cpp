/*
 * Talks to other programs' X11 windows over connections of its own: ForeignWindowWatch opens one
 * for its window and asks it for the window's size, and SkipTaskbar opens one on each call to keep
 * a window off task bars and pagers. Each request runs under CatchFailedRequests, so a window that
 * has gone gives an empty answer or nothing done, not an error on the application's connection.
 */
#include "ForeignWindow.h"

#include "X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace desktop {

ForeignWindowWatch::ForeignWindowWatch(uint32_t window) : m_window(window)
{
    // Window 0 gets no connection, so Size then always answers nothing.
    if (m_window != 0)
        m_connection.emplace();
}

ForeignWindowWatch::~ForeignWindowWatch() = default;

std::optional<QSize> ForeignWindowWatch::Size() const
{
    Display *display = m_connection ? m_connection->Get() : nullptr;
    if (!display)
        return std::nullopt;
    CatchFailedRequests requests(display);
    XWindowAttributes attributes = {};
    const Status status = XGetWindowAttributes(display, m_window, &attributes);
    // XGetWindowAttributes returns 0 when it fails, and a request the guard saw fail counts as a
    // failure too.
    if (status == 0 || requests.AnyFailed())
        return std::nullopt;
    return QSize(attributes.width, attributes.height);
}

void SkipTaskbar(uint32_t window, bool mapped)
{
    if (window == 0)
        return;
    OwnX11Connection connection;
    Display *display = connection.Get();
    if (!display)
        return;
    // The atoms are asked for with only-if-exists false, so the server makes them when they are
    // missing.
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    const Atom skipPager = XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False);

    // The window may have gone meanwhile: that is no error of ours.
    CatchFailedRequests requests(display);
    if (mapped) {
        // EWMH: _NET_WM_STATE_ADD (1) with up to two states.
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;
        event.xclient.data.l[1] = static_cast<long>(skipTaskbar);
        event.xclient.data.l[2] = static_cast<long>(skipPager);
        event.xclient.data.l[3] = 1; // asked by an ordinary application
        // Sent to the root window with these masks, as EWMH asks, so that the window manager
        // receives the client message.
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        // Added to what the property holds already.
        std::vector<Atom> atoms;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char *data = nullptr;
        // Reads up to 1024 32-bit items of the current state; anything that is not a list of atoms
        // counts as empty.
        if (XGetWindowProperty(display, window, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &remaining,
                               &data)
                == Success
            && type == XA_ATOM && format == 32 && data) {
            const auto *existing = reinterpret_cast<const Atom *>(data);
            atoms.assign(existing, existing + count);
        }
        if (data)
            XFree(data);
        for (Atom wanted : {skipTaskbar, skipPager})
            if (std::find(atoms.begin(), atoms.end(), wanted) == atoms.end())
                atoms.push_back(wanted);
        // Replaces the property with the old atoms plus the two skip states, each added only once.
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(atoms.data()), static_cast<int>(atoms.size()));
    }
    // Done at the server before the caller's own connection maps the window:
    // the guard waits for the server's answers when it ends.
}

} // namespace desktop
