/*
 * Fills in the session bus address from the runtime folder when the environment names none.
 */
#include "SessionBus.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace desktop {

void UseOnlyTheSessionsBus()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty XDG_RUNTIME_DIR is passed over: uid 1000 then gets
    // unix:path=/run/user/1000/bus.
    const std::string folder = runtime && *runtime == '/' ? std::string(runtime)
                                                          : "/run/user/" + std::to_string(getuid());
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/bus").c_str(), 1);
}

} // namespace desktop
