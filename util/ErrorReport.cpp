#include "ErrorReport.h"

#include <cstdio>
#include <set>

namespace platform {

bool ReportEscapedError(const std::string &where, const std::string &what)
{
    static std::set<std::string> seen;
    const std::string line = where + ": " + what;
    if (!seen.insert(line).second)
        return false;
    std::fprintf(stderr, "websaver: %s\n", line.c_str());
    std::fflush(stderr);
    return true;
}

void RunGuarded(const std::string &where, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        ReportEscapedError(where, error.what());
    } catch (...) {
        ReportEscapedError(where, "unknown error");
    }
}

} // namespace platform
