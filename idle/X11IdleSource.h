// Idle on X11: the X server's own screen saver coming on, as the screen-saver
// extension reports it. The server counts the desktop's idle time (xset s, or
// what the desktop sets), and programs that hold idle off suspend or reset it
// (XScreenSaverSuspend, xdg-screensaver, video players), so both hold here.
// Its time is the server's own: an idle time given to the watcher does not
// change it.
#pragma once

#include "IdleSource.h"
#include "desktop/X11Connection.h"

#include <optional>

class QSocketNotifier;

namespace idle {

class X11IdleSource : public IdleSource {
public:
    // Null without an X display or without the screen-saver extension.
    // givenSeconds: the watcher's own idle time, which the server's does not
    // give way to; Name() says so.
    static std::unique_ptr<X11IdleSource> Open(std::optional<unsigned> givenSeconds, std::string &whyNot);
    ~X11IdleSource() override;

    std::string Name() const override;

private:
    X11IdleSource(std::unique_ptr<desktop::OwnX11Connection> connection, int eventBase, std::optional<unsigned> givenSeconds);
    void ReadEvents();

    // A connection of the watcher's own, for the whole of its life.
    std::unique_ptr<desktop::OwnX11Connection> m_connection;
    ::_XDisplay *m_display;
    int m_eventBase;
    QSocketNotifier *m_notifier;
    std::optional<unsigned> m_givenSeconds;
};

} // namespace idle
