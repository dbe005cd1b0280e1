// The desktop session's D-Bus bus, and never one started for the program.
// With no bus address in the environment, D-Bus's library (through Qt, the
// engine and the accessibility bridge) would start a bus of its own with
// dbus-launch wherever that is installed (dbus-x11): it connects to X11,
// even from a Wayland show, and outlives the program.
#pragma once

namespace desktop {

// Where DBUS_SESSION_BUS_ADDRESS is not set, sets it to the session's bus
// in the runtime folder ($XDG_RUNTIME_DIR/bus, as systemd and dbus-broker
// sessions keep it), whether or not one listens there: a connection then
// fails quietly instead of starting a bus. Call first thing in main().
void UseOnlyTheSessionsBus();

} // namespace desktop
