#include "IdleSource.h"

#include "GnomeIdleSource.h"
#include "X11IdleSource.h"

namespace platform {

// GNOME first, on Wayland and X11 alike: it keeps its own idle time and
// turns the X server's saver off. On other Wayland desktops XWayland's idle
// counter never moves, so X11 is asked only outside Wayland.
std::unique_ptr<IdleSource> IdleSource::ForThisDesktop(std::string &whyNot)
{
    std::string gnome;
    if (auto source = GnomeIdleSource::Open(gnome))
        return source;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        whyNot = gnome + "; and on this Wayland desktop nothing else tells idleness to the watcher (start the show "
                         "with swayidle or hypridle and /s)";
        return nullptr;
    }
    std::string x11;
    if (auto source = X11IdleSource::Open(x11))
        return source;
    whyNot = gnome + "; " + x11;
    return nullptr;
}

} // namespace platform
