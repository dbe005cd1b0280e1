#include "CopyRules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace copies {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "scheme://host:port" of an address, lower case, the scheme's own port
// made explicit; empty for what is no web address.
std::string SiteOf(const std::string &address)
{
    const std::string lower = Lower(address);
    std::string scheme;
    if (lower.rfind("http://", 0) == 0)
        scheme = "http";
    else if (lower.rfind("https://", 0) == 0)
        scheme = "https";
    else
        return std::string();
    const size_t start = scheme.size() + 3;
    const size_t end = lower.find_first_of("/?#", start);
    std::string authority = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    if (authority.empty())
        return std::string();
    // A port after the host (an IPv6 host is in brackets).
    const size_t colon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!hasPort || colon + 1 == authority.size()) {
        if (hasPort)
            authority.pop_back();
        authority += scheme == "http" ? ":80" : ":443";
    }
    return scheme + "://" + authority;
}

uint64_t Fnv1a64(const std::string &bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

bool IsWebAddress(const std::string &item)
{
    return !SiteOf(item).empty();
}

bool SameSite(const std::string &item, const std::string &shown)
{
    const std::string site = SiteOf(item);
    return !site.empty() && site == SiteOf(shown);
}

std::string CopyFileName(const std::string &item, int width, int height)
{
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%dx%d.png", static_cast<unsigned long long>(Fnv1a64(item)), width,
                  height);
    return name;
}

bool IsCopyFileName(const std::string &name)
{
    if (name.size() < 16 + 1 + 3 + 4 || name.compare(name.size() - 4, 4, ".png") != 0 || name[16] != '-')
        return false;
    if (!std::all_of(name.begin(), name.begin() + 16, [](unsigned char c) { return std::isxdigit(c); }))
        return false;
    int width = 0, height = 0;
    char rest[8] = {};
    return std::sscanf(name.c_str() + 17, "%dx%d%7s", &width, &height, rest) == 3 && width > 0 && height > 0
           && std::string(rest) == ".png";
}

std::vector<std::string> CopiesToRemove(std::vector<TCopyFile> files, size_t maxCount, uint64_t maxBytes)
{
    // The most recently shown first: they stay while they fit.
    std::stable_sort(files.begin(), files.end(),
                     [](const TCopyFile &a, const TCopyFile &b) { return a.lastShown > b.lastShown; });
    std::vector<std::string> removed;
    size_t kept = 0;
    uint64_t keptBytes = 0;
    for (const TCopyFile &file : files) {
        if (kept < maxCount && keptBytes + file.bytes <= maxBytes) {
            ++kept;
            keptBytes += file.bytes;
        } else {
            removed.push_back(file.name);
        }
    }
    return removed;
}

std::string AgeNote(std::time_t copied, std::time_t now)
{
    std::tm then {};
    std::tm today {};
    localtime_r(&copied, &then);
    localtime_r(&now, &today);
    char text[64];
    if (then.tm_year == today.tm_year && then.tm_yday == today.tm_yday) {
        std::strftime(text, sizeof text, "copy of %H:%M", &then);
        return text;
    }
    // Yesterday: the day before today, across the turn of a year too.
    std::tm dayBefore = today;
    dayBefore.tm_mday -= 1;
    dayBefore.tm_hour = 12;
    dayBefore.tm_isdst = -1;
    std::mktime(&dayBefore);
    if (then.tm_year == dayBefore.tm_year && then.tm_yday == dayBefore.tm_yday)
        return "copy of yesterday";
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (then.tm_year == today.tm_year)
        std::snprintf(text, sizeof text, "copy of %d %s", then.tm_mday, kMonths[then.tm_mon]);
    else
        std::snprintf(text, sizeof text, "copy of %d %s %d", then.tm_mday, kMonths[then.tm_mon], then.tm_year + 1900);
    return text;
}

} // namespace copies
