#include "LinkOpener.h"

#include "util/TextUtils.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>

namespace desktop {

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only spaces and tabs: any other control character makes the link unsafe,
// and the check after trimming refuses it.
std::string_view TrimSpacesAndTabs(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The length of the scheme at the start of text (RFC 3986: a letter, then
// letters, digits, "+", "-" or "."), when a ":" follows it; 0 otherwise.
size_t SchemeLength(std::string_view text)
{
    if (text.empty() || !IsAsciiLetter(text[0]))
        return 0;
    size_t end = 1;
    while (end < text.size()
           && (IsAsciiLetter(text[end]) || IsAsciiDigit(text[end]) || text[end] == '+' || text[end] == '-'
               || text[end] == '.'))
        ++end;
    return end < text.size() && text[end] == ':' ? end : 0;
}

// True when text, the part of an address after "scheme://", names a host:
// the authority (up to "/", "?" or "#"), without a user part, is not empty,
// holds no blank and does not begin with the port's ":".
bool HasHost(std::string_view text)
{
    std::string_view authority = text.substr(0, std::min(text.size(), text.find_first_of("/?#")));
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return !authority.empty() && authority.front() != ':' && authority.find(' ') == std::string_view::npos;
}

// True when text, what follows a colon, is a port number: digits up to the
// end or to "/", "?" or "#".
bool IsPort(std::string_view text)
{
    size_t digits = 0;
    while (digits < text.size() && IsAsciiDigit(text[digits]))
        ++digits;
    return digits > 0 && (digits == text.size() || std::string_view("/?#").find(text[digits]) != std::string_view::npos);
}

// A mail link with the recipient only. Its query could ask the mail client
// for anything ("attach=/home/u/.ssh/id_rsa" is honoured by some), so it is
// cut off; a percent sign is refused, since it could hide a "?" from this
// check and still reach the client as one.
std::optional<std::string> MailAddress(std::string_view scheme, std::string_view rest)
{
    const std::string_view address = rest.substr(0, rest.find_first_of("?#"));
    if (address.empty() || address.find('%') != std::string_view::npos)
        return std::nullopt;
    return std::string(scheme) + std::string(address);
}

} // namespace

std::optional<std::string> SafeLinkAddress(std::string_view link)
{
    link = TrimSpacesAndTabs(link);
    if (link.empty())
        return std::nullopt;
    if (std::any_of(link.begin(), link.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return std::nullopt;
    // Windows paths and anything that would name a file here.
    if (link.find('\\') != std::string_view::npos)
        return std::nullopt;
    if (link.front() == '/' || link.front() == '~' || link.front() == '.')
        return std::nullopt;

    const size_t schemeLength = SchemeLength(link);
    if (schemeLength > 0) {
        const std::string scheme = util::AsciiLower(link.substr(0, schemeLength));
        const std::string_view rest = link.substr(schemeLength + 1);
        if (scheme == "http" || scheme == "https") {
            if (rest.substr(0, 2) != "//" || !HasHost(rest.substr(2)))
                return std::nullopt;
            return std::string(link);
        }
        if (scheme == "mailto")
            return MailAddress(link.substr(0, schemeLength + 1), rest);
        // "www.example.org:8080/page": a host and its port, not a scheme.
        if (schemeLength > 1 && IsPort(rest))
            return "http://" + std::string(link);
        return std::nullopt;
    }
    if (!HasHost(link))
        return std::nullopt;
    return "http://" + std::string(link);
}

bool OpenLink(std::string_view link)
{
    const std::optional<std::string> address = SafeLinkAddress(link);
    if (!address)
        return false;
    const QUrl url(QString::fromStdString(*address), QUrl::TolerantMode);
    static const std::array<QString, 3> kSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                    QStringLiteral("mailto")};
    if (!url.isValid() || std::find(kSchemes.begin(), kSchemes.end(), url.scheme()) == kSchemes.end())
        return false;
    if (url.scheme() != QLatin1String("mailto") && url.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace desktop
