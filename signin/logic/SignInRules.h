// The sign-in window's decisions, free of Qt so that each is tested by a
// table of cases: what a text typed into its address field stands for,
// which of the saver's Web items it offers to jump to, and which new windows
// a page asks for it follows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace signin {

// The address a text typed into the address field stands for, blanks
// around it dropped: an address with its scheme ("http://...",
// "file:///...") and a local file's path (beginning with "/") as typed;
// anything else is taken for a host, perhaps with a port and a path, and
// gets "https://" before it, as a browser's address field does. Empty
// stays empty.
std::string TypedAddress(std::string_view text);

// The items of the Web list (as the show reads it: folders already made
// into their shortcuts' addresses) that the window offers, in list order,
// each once: web addresses (http, https) and local pages (a path, or a
// file address). Others (another program's scheme, javascript:, ...) the
// show skips too, and so does the window.
std::vector<std::string> JumpTargets(const std::vector<std::string> &webItems);

// True for an address the show can show (a web address, a file address or
// a local path): the addresses whose zoom the window keeps.
bool IsPageAddress(std::string_view address);

// True when a new window a page asks for (a link with a target, a script's
// window.open) is followed in the window itself: web addresses only; a file
// or another program's scheme never.
bool FollowsNewWindow(std::string_view address);

} // namespace signin
