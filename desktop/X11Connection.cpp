/*
 * Gives access to Xlib displays and decides the platform; CatchFailedRequests swaps in an error
 * handler that sets a file-wide flag and syncs with the server at each edge, so only errors of
 * requests made inside its lifetime count, and nested guards restore the outer flag and handler.
 */
#include "X11Connection.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace desktop {

namespace {

bool g_requestFailed = false;

int RecordFailedRequest(Display *, XErrorEvent *)
{
    g_requestFailed = true;
    return 0;
}

} // namespace

Display *ApplicationDisplay()
{
    auto *application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return application ? application->display() : nullptr;
}

bool IsWaylandClient()
{
    if (qGuiApp)
        return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // Qt's own choice: the platform asked for, else Wayland in a Wayland session.
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    if (!asked.isEmpty())
        return asked.startsWith("wayland");
    // Both the socket variable and a Wayland session type are needed.
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && qgetenv("XDG_SESSION_TYPE") == "wayland";
}

OwnX11Connection::OwnX11Connection() : m_display(IsWaylandClient() ? nullptr : XOpenDisplay(nullptr)) {}

OwnX11Connection::~OwnX11Connection()
{
    if (m_display)
        XCloseDisplay(m_display);
}

CatchFailedRequests::CatchFailedRequests(Display *display)
    : m_display(display), m_previous(nullptr), m_outerFailed(false)
{
    // Errors of requests sent before the guard are not its to catch.
    if (m_display)
        XSync(m_display, False);
    // Saved and cleared so an enclosing guard's failures are neither reported here nor lost.
    m_outerFailed = g_requestFailed;
    g_requestFailed = false;
    m_previous = reinterpret_cast<void (*)()>(XSetErrorHandler(RecordFailedRequest));
}

CatchFailedRequests::~CatchFailedRequests()
{
    if (m_display)
        XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
    // Failures inside this guard are dropped from the outer guard's record.
    g_requestFailed = m_outerFailed;
}

bool CatchFailedRequests::AnyFailed()
{
    if (m_display)
        XSync(m_display, False);
    return g_requestFailed;
}

} // namespace desktop
