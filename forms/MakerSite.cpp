#include "MakerSite.h"

#include "util/TextUtils.h"

#include <cctype>

namespace forms {

namespace {

// A host name with an optional port: letters, digits, dots and hyphens.
bool IsHost(const std::string &host)
{
    // The port, if any, follows the first colon: "example.com:8080" splits into "example.com" and
    // "8080".
    const size_t colon = host.find(':');
    const std::string name = host.substr(0, colon);
    if (name.empty() || name.front() == '.' || name.front() == '-')
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            return false;
    if (colon == std::string::npos)
        return true;
    const std::string port = host.substr(colon + 1);
    if (port.empty())
        return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

MakerSiteLink MakerSiteFrom(const std::string &site)
{
    const MakerSiteLink plain{kMakerSiteName, ""};
    std::string text(util::TrimBlanks(site));
    std::string address = text;
    const size_t schemeEnd = text.find("://");
    if (schemeEnd != std::string::npos) {
        const std::string scheme = util::AsciiUpper(text.substr(0, schemeEnd));
        if (scheme != "HTTP" && scheme != "HTTPS")
            return plain;
        text = text.substr(schemeEnd + 3);
    } else {
        address = "http://" + text;
    }
    const std::string host = text.substr(0, text.find_first_of("/?#"));
    if (!IsHost(host))
        return plain;
    return {host, address};
}

} // namespace forms
