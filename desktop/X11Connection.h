// The program's one way to the X11 server: the application's own connection,
// a connection of its own for a question about another program's window, and
// a guard that catches the errors of requests that may fail.
#pragma once

struct _XDisplay; // Xlib's Display

namespace desktop {

// The application's own connection (Qt's); null without an X11 application.
// Grabs and suspensions asked over it last as long as it does.
::_XDisplay *ApplicationDisplay();

// True when the program is a Wayland client: Qt runs on Wayland, or, before
// the application exists, the session is a Wayland one that Qt will choose.
// A Wayland client makes no X11 call, even where XWayland is there to take it.
bool IsWaylandClient();

// A connection of its own, opened for one question and closed again, or
// held by a watcher that needs no application (the idle watcher): it works
// before the application's connection exists or after it has gone, and an
// error on it never reaches the application's connection. None (Get() is
// null) for a Wayland client.
class OwnX11Connection {
public:
    OwnX11Connection();
    ~OwnX11Connection();
    OwnX11Connection(const OwnX11Connection &) = delete;
    OwnX11Connection &operator=(const OwnX11Connection &) = delete;

    // Null when there is no display.
    ::_XDisplay *Get() const { return m_display; }

private:
    ::_XDisplay *m_display;
};

// While it lives, an error on display is recorded instead of reaching Xlib's
// default handler, which ends the program; for requests about windows that
// may have gone. Xlib's handler is process-wide, so GUI thread only.
class CatchFailedRequests {
public:
    explicit CatchFailedRequests(::_XDisplay *display);
    ~CatchFailedRequests();
    CatchFailedRequests(const CatchFailedRequests &) = delete;
    CatchFailedRequests &operator=(const CatchFailedRequests &) = delete;

    // True when a request sent since the guard began has failed; waits for
    // the server's answers first.
    bool AnyFailed();

private:
    ::_XDisplay *m_display;
    void (*m_previous)(); // Xlib's handler type, which needs Xlib.h
    bool m_outerFailed;   // an enclosing guard's record
};

} // namespace desktop
