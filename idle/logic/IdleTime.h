// The idle time the resident watcher (--idle) waits for: the number of
// seconds given after --idle, or the desktop's own where it keeps one, KDE
// Plasma's among them. Standard C++ only, so that every rule is tested by a
// table of cases.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace idle {

// The longest idle time the watcher takes: a day, well inside what every
// desktop's idle request carries in milliseconds.
constexpr unsigned kLongestIdleSeconds = 24 * 60 * 60;

// What follows --idle on the command line.
struct IdleArguments {
    // The idle time given; none for the desktop's own.
    std::optional<unsigned> seconds;
    // Why the arguments are refused; empty when they are fine.
    std::string error;
};

// Nothing, or one whole number of seconds from 1 to kLongestIdleSeconds.
IdleArguments ParseIdleArguments(const std::vector<std::string> &afterIdle);

// KDE Plasma's idle time, its screen locker's: kscreenlockerrc's [Daemon]
// Timeout in minutes (5 where unset), none for Autolock=false or Timeout=0.
// configText: the file's text, empty where there is no file. In seconds, 0
// for never.
unsigned KdeScreenLockSeconds(const std::string &configText);

// The watcher's idle time where the desktop blanks or locks the screen at
// an idle time of its own (desktopSeconds: GNOME's blanking, KDE Plasma's
// lock), so that the show is seen before: a minute before where that time
// is two minutes or more, else half of it (1 s at least). 0 stays 0: never.
unsigned ShowSecondsBefore(unsigned desktopSeconds);

} // namespace idle
