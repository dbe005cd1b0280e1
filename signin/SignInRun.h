// The run of "<saver>" --sign-in [ADDRESS]: the saver's store opened for the
// sign-in, the window, and the end of the run when the window closes or a
// termination signal comes.
#pragma once

#include <string>

// The status of a run whose store another process holds (a show of the
// saver, its other sign-in window), as a second copy's.
constexpr int kSignInStoreBusy = 3;

// Runs the sign-in window of the saver whose settings are loaded, in the
// application made by the caller, at address (a host alone gets https://),
// else at the first of the saver's pages, else blank; returns the run's exit
// status. A store that is busy or refused, or an engine that cannot start,
// is said in one line on standard error and in a message box, and no
// window opens (status kSignInStoreBusy, or 1).
int RunSignIn(const std::string &address);
