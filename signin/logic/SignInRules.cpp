#include "signin/logic/SignInRules.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace signin {

namespace {

// The scheme of address in lower case ("" when it has none): letters,
// digits, "+", "-" and "." after a first letter, up to the ":".
std::string SchemeOf(std::string_view address)
{
    size_t end = 0;
    while (end < address.size()) {
        const unsigned char c = static_cast<unsigned char>(address[end]);
        const bool allowed = std::isalpha(c) || (end > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!allowed)
            break;
        ++end;
    }
    if (end == 0 || end >= address.size() || address[end] != ':')
        return {};
    std::string scheme(address.substr(0, end));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

bool IsWeb(const std::string &scheme)
{
    return scheme == "http" || scheme == "https";
}

std::string_view Trimmed(std::string_view text)
{
    // The cast keeps std::isspace defined for bytes above 127.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string TypedAddress(std::string_view text)
{
    text = Trimmed(text);
    // An empty text, or a path beginning with "/", is returned trimmed and otherwise as typed.
    if (text.empty() || text.front() == '/')
        return std::string(text);
    // "host:8080/x" has no scheme: a scheme of its own is followed by "//".
    const std::string scheme = SchemeOf(text);
    if (!scheme.empty() && text.substr(scheme.size() + 1).rfind("//", 0) == 0)
        return std::string(text);
    return "https://" + std::string(text);
}

std::vector<std::string> JumpTargets(const std::vector<std::string> &webItems)
{
    std::vector<std::string> targets;
    std::set<std::string> seen;
    for (const std::string &item : webItems) {
        if (IsPageAddress(item) && seen.insert(item).second)
            targets.push_back(item);
    }
    return targets;
}

bool IsPageAddress(std::string_view address)
{
    const std::string scheme = SchemeOf(address);
    // A leading "/" counts as a local path even with no scheme; the scheme checks ignore case,
    // since SchemeOf lowers it.
    return IsWeb(scheme) || scheme == "file" || (!address.empty() && address.front() == '/');
}

bool FollowsNewWindow(std::string_view address)
{
    // Only http and https are followed; "file" and any other scheme are not.
    return IsWeb(SchemeOf(address));
}

} // namespace signin
