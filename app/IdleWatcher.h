// The resident watcher (websaver --idle), started with the desktop session:
// it starts the show (/s) when the desktop says the user has been idle for
// its idle time, and again after each show once the user has been idle
// again. It never starts a second show while one runs; a show does not
// start in a locked session (the show's own rule).
#pragma once

// Runs until the session ends it (SIGTERM, SIGINT, SIGHUP), ending a show
// it started with it. Without any idle source on this desktop it says so on
// standard error and returns 1.
int RunIdleWatcher(int argc, char **argv);
