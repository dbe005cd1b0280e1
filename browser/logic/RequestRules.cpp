#include "RequestRules.h"

#include "util/TextUtils.h"

#include <algorithm>
#include <initializer_list>

namespace browser {

namespace {

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), AsciiLower);
    return result;
}

bool IsSchemeChar(char c, bool first)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of address in lower case, "" when it has none.
std::string SchemeOf(std::string_view address)
{
    size_t end = 0;
    while (end < address.size() && IsSchemeChar(address[end], end == 0))
        ++end;
    if (end == 0 || end >= address.size() || address[end] != ':')
        return "";
    return Lower(address.substr(0, end));
}

// The parts of a hierarchical address after its scheme: the authority (the
// host) and the path, without query and fragment.
struct TAddressParts {
    std::string_view authority;
    std::string_view path;
};

TAddressParts PartsOf(std::string_view address, std::string_view scheme)
{
    std::string_view rest = address.substr(scheme.size() + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    TAddressParts parts;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        parts.authority = rest.substr(0, slash);
        parts.path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else {
        parts.path = rest;
    }
    return parts;
}

// The decoded path of address in lower case, for the rules that go by a
// file name's extension.
std::string LowerPathOf(std::string_view address)
{
    const std::string scheme = SchemeOf(address);
    if (scheme.empty())
        return "";
    return Lower(util::PercentDecoded(PartsOf(address, scheme).path).value_or(""));
}

bool EndsWithAny(const std::string &path, std::initializer_list<std::string_view> extensions)
{
    return std::any_of(extensions.begin(), extensions.end(), [&path](std::string_view extension) {
        return path.size() >= extension.size() && path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
    });
}

// Java arrived as applets: class files and archives fetched for an object.
bool LooksLikeJava(const std::string &path)
{
    return EndsWithAny(path, {".class", ".jar", ".jnlp"});
}

// Content that only a plug-in or a control shows: applets, Flash and
// Shockwave films, Silverlight, cabinets and controls, and the documents of
// the engine's one plug-in, the PDF viewer.
bool LooksLikePlugInContent(const std::string &path)
{
    return EndsWithAny(path, {".class", ".jar", ".jnlp", ".swf", ".spl", ".dcr", ".xap", ".cab", ".ocx", ".pdf"});
}

// Media named as sound: with videos off, background sounds still load.
bool LooksLikeSound(const std::string &path)
{
    return EndsWithAny(path, {".mp3", ".wav", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".flac", ".mid", ".midi"});
}

// Schemes that reach the network; offline refuses them all.
bool IsNetworkScheme(const std::string &scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

bool IsWebScheme(const std::string &scheme)
{
    return scheme == "http" || scheme == "https";
}

} // namespace

bool MayNavigate(std::string_view address)
{
    const std::string scheme = SchemeOf(address);
    return IsWebScheme(scheme) || scheme == "file";
}

bool RefuseRequest(TRequestKind kind, std::string_view address, const TRequestFlags &flags)
{
    const std::string scheme = SchemeOf(address);
    // Local pages come through the saver's own scheme; no page, frame or
    // script reads a file by its file address.
    if (scheme == "file")
        return true;
    if (flags.offline && IsNetworkScheme(scheme))
        return true;
    const std::string path = LowerPathOf(address);
    switch (kind) {
    case TRequestKind::Image:
        return flags.blockImages;
    case TRequestKind::Media:
        return flags.blockVideos && !LooksLikeSound(path);
    case TRequestKind::PlugIn:
        return flags.blockObjects || (flags.blockJava && LooksLikeJava(path));
    case TRequestKind::SubFrame:
        // The engine loads an object's or embed's content like a frame's,
        // so there only the address tells what it is.
        return (flags.blockObjects && LooksLikePlugInContent(path)) || (flags.blockJava && LooksLikeJava(path));
    case TRequestKind::ServiceWorker:
        // It would outlive its page, running and fetching on under the
        // page's copy or the next page; no page needs one to show.
        return true;
    case TRequestKind::MainFrame:
    case TRequestKind::Other:
        return false;
    }
    return false;
}

bool MayOpenNewWindow(bool cancelled, std::string_view address, bool userInitiated, int openedByThisPage,
                      bool offline)
{
    return !cancelled && !offline && IsWebScheme(SchemeOf(address)) && userInitiated && openedByThisPage < 1;
}

} // namespace browser
