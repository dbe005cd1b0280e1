// The resident watcher (websaver --idle), started with the desktop session:
// it starts the show (/s) when the desktop says the user has been idle for
// its idle time, and again after each show once the user has been idle
// again. It never starts a second show while one runs; a show does not
// start in a locked session (the show's own rule).
#pragma once

#include <optional>

// Runs until the session ends it (SIGTERM, SIGINT, SIGHUP), ending a show
// it started with it. Without any idle source on this desktop, or when the
// source goes away (the compositor ended), it says so on standard error and
// returns 1. givenSeconds: the idle time given after --idle, none for the
// desktop's own.
int RunIdleWatcher(int argc, char **argv, std::optional<unsigned> givenSeconds);
