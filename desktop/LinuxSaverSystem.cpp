/*
 * Drives the X server's screen-saver extension over Qt's display connection and keeps a blank
 * override cursor in step with a display count.
 */
#include "LinuxSaverSystem.h"

#include "X11Connection.h"

#include <QCursor>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

void TLinuxSaverSystem::SetRunningState(bool running)
{
    // A suspension lasts as long as the application's connection.
    Display *display = desktop::ApplicationDisplay();
    if (!display)
        return;
    int eventBase = 0, errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        return;
    XScreenSaverSuspend(display, running ? True : False);
    // Xlib buffers requests; the flush sends the suspension now.
    XFlush(display);
    m_suspended = running;
}

void TLinuxSaverSystem::ShowCursor(bool show)
{
    m_cursor.Step(show);
    if (!qGuiApp)
        return;
    // The flag pushes one blank cursor however many hides arrive and pops only that one, keeping
    // Qt's override stack balanced.
    if (!m_cursor.Visible() && !m_cursorOverridden) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        m_cursorOverridden = true;
    } else if (m_cursor.Visible() && m_cursorOverridden) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorOverridden = false;
    }
}
