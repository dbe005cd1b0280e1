// What the Wayland compositor the application talks to offers, asked of it
// directly: a library that tries a protocol the compositor lacks says so on
// standard error at every start (the layer shell on GNOME), where the user
// can do nothing about it.
#pragma once

namespace desktop {

// True when the compositor of the application's Wayland connection
// announces a global of interface (for example "zwlr_layer_shell_v1").
// Asked once for each interface, on an event queue of its own. Where Qt
// does not tell its connection (before Qt 6.5), true: the caller tries.
bool CompositorOffers(const char *interface);

} // namespace desktop
