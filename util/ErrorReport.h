// Errors that escape an event handler end neither the program nor the show:
// they are written to standard error, each text once, so that a failure that
// repeats on every timer tick does not flood the log or the screen.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform {

// Writes "websaver: <where>: <what>" to standard error the first time this
// text is seen; returns true when it was written.
bool ReportEscapedError(const std::string &where, const std::string &what);

// Runs handler; an exception leaving it is reported and swallowed.
void RunGuarded(const std::string &where, const std::function<void()> &handler);

} // namespace platform
