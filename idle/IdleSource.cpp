#include "IdleSource.h"

#include "GnomeIdleSource.h"
#include "WaylandIdleSource.h"
#include "X11IdleSource.h"

namespace idle {

// GNOME first, on Wayland and X11 alike: it keeps its own idle time and
// turns the X server's saver off. Then the Wayland compositor's idle
// notifications. On Wayland XWayland's idle counter never moves, so X11 is
// asked only outside Wayland.
std::unique_ptr<IdleSource> IdleSource::ForThisDesktop(std::optional<unsigned> givenSeconds, std::string &whyNot)
{
    std::string gnome;
    if (auto source = GnomeIdleSource::Open(givenSeconds, gnome))
        return source;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        std::string wayland;
        if (auto source = WaylandIdleSource::Open(givenSeconds, wayland))
            return source;
        whyNot = gnome + "; and " + wayland;
        return nullptr;
    }
    std::string x11;
    if (auto source = X11IdleSource::Open(givenSeconds, x11))
        return source;
    whyNot = gnome + "; " + x11;
    return nullptr;
}

} // namespace idle
