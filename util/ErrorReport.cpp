/*
 * Reports failures to standard error once for each distinct "where: what" text. One mutex guards
 * the set of texts seen. ReportCurrentError turns the exception in flight into text, and
 * RunGuarded wraps a handler so no exception leaves it.
 */
#include "ErrorReport.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace util {

bool ReportEscapedError(const std::string &where, const std::string &what)
{
    static std::mutex mutex;
    static std::set<std::string> seen;
    const std::string line = where + ": " + what;
    const std::lock_guard<std::mutex> lock(mutex);
    // The set keeps every reported text for the life of the process, so a repeat returns false
    // without writing.
    if (!seen.insert(line).second)
        return false;
    std::fprintf(stderr, "websaver: %s\n", line.c_str());
    std::fflush(stderr);
    return true;
}

bool ReportCurrentError(const std::string &where)
{
    try {
        // A bare rethrow needs an active exception; called outside a catch block it ends the
        // program via std::terminate.
        throw;
    } catch (const std::exception &error) {
        return ReportEscapedError(where, error.what());
    } catch (...) {
        return ReportEscapedError(where, "unknown error");
    }
}

void RunGuarded(const std::string &where, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (...) {
        ReportCurrentError(where);
    }
}

} // namespace util
