// Idle on GNOME (Wayland and X11 alike): Mutter's idle monitor on the session
// bus, asked to call back before GNOME blanks the screen at its own idle time
// (the "idle-delay" of org.gnome.desktop.session, the Blank Screen delay of
// GNOME's settings), so that the show is seen, or after the time the user
// gave the watcher,
// and GNOME's session manager asked whether anything holds idle off (a video
// playing, a presentation) before the show starts.
#pragma once

#include "IdleSource.h"

#include <QString>

#include <optional>

class QTimer;

namespace idle {

class GnomeIdleSource : public IdleSource {
    Q_OBJECT

public:
    // Null when no idle monitor answers on the session bus, or when GNOME
    // is set never to go idle and no time is given. givenSeconds: the
    // watcher's own idle time, which counts before GNOME's.
    static std::unique_ptr<GnomeIdleSource> Open(std::optional<unsigned> givenSeconds, std::string &whyNot);

    std::string Name() const override;

private slots:
    void WatchFired(uint id);

private:
    // gnomeSeconds: GNOME's own idle time, 0 where the time was given.
    GnomeIdleSource(uint watch, unsigned seconds, unsigned gnomeSeconds);
    // While idle is held off: asked again now and then, as the watch fires
    // once a stretch of idleness and the hold may end before the user comes
    // back.
    void AskAgain();

    uint m_watch;
    unsigned m_seconds;
    unsigned m_gnomeSeconds;
    QTimer *m_heldOff;
};

} // namespace idle
