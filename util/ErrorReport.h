// Errors that escape an event handler end neither the program nor the show,
// and failures the program rides over on purpose (music that does not play, a
// password service that fails) are not silent either: each is written to
// standard error, each text once, so that a failure that repeats on every
// timer tick does not flood the log or the screen. Safe to call from any
// thread (the decoder library calls back from its playing thread).
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace util {

// Writes "websaver: <where>: <what>" to standard error the first time this
// text is seen; returns true when it was written.
bool ReportEscapedError(const std::string &where, const std::string &what);

// Reports the exception being handled; call it inside a catch block. The text
// is what() of a standard exception, else "unknown error".
bool ReportCurrentError(const std::string &where);

// Runs handler; an exception leaving it is reported and swallowed.
void RunGuarded(const std::string &where, const std::function<void()> &handler);

} // namespace util
