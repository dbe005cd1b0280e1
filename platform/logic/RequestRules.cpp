#include "RequestRules.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace platform {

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

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = AsciiLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes every valid "%XX"; a "%" without two hex digits stays as it is,
// as the engine leaves it. Nothing when a NUL byte would come out.
std::optional<std::string> PercentDecoded(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                const char byte = static_cast<char>(high * 16 + low);
                if (byte == '\0')
                    return std::nullopt;
                result += byte;
                i += 2;
                continue;
            }
        }
        if (text[i] == '\0')
            return std::nullopt;
        result += text[i];
    }
    return result;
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
    return Lower(PercentDecoded(PartsOf(address, scheme).path).value_or(""));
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

// The path with its links followed and "." and ".." taken out; the part
// that does not exist (yet) is only tidied. Empty when it cannot be told.
std::string RealPath(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error)
        return "";
    std::string text = real.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

bool MayNavigate(std::string_view address)
{
    const std::string scheme = SchemeOf(address);
    return IsWebScheme(scheme) || scheme == "file";
}

std::optional<std::string> LocalPathOfFileAddress(std::string_view address)
{
    if (SchemeOf(address) != "file")
        return std::nullopt;
    const TAddressParts parts = PartsOf(address, "file");
    // A file on another machine is none of the saver's.
    if (!parts.authority.empty() && Lower(parts.authority) != "localhost")
        return std::nullopt;
    std::optional<std::string> path = PercentDecoded(parts.path);
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    return path;
}

bool IsInsideFolders(const std::string &path, const TLocalFolders &folders)
{
    if (path.empty() || path.front() != '/')
        return false;
    const std::string real = RealPath(path);
    if (real.empty())
        return false;
    for (const std::string &folder : folders) {
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string realFolder = RealPath(folder);
        if (realFolder.empty())
            continue;
        if (realFolder == "/")
            return true;
        if (real == realFolder || real.compare(0, realFolder.size() + 1, realFolder + "/") == 0)
            return true;
    }
    return false;
}

bool RefuseRequest(TRequestKind kind, std::string_view address, const TRequestFlags &flags,
                   const TLocalFolders &folders)
{
    const std::string scheme = SchemeOf(address);
    if (scheme == "file") {
        const std::optional<std::string> path = LocalPathOfFileAddress(address);
        if (!path || !IsInsideFolders(*path, folders))
            return true;
    }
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
    case TRequestKind::MainFrame:
    case TRequestKind::Other:
        return false;
    }
    return false;
}

bool MayOpenNewWindow(bool cancelled, std::string_view address, bool userInitiated, int openedByThisPage)
{
    return !cancelled && IsWebScheme(SchemeOf(address)) && userInitiated && openedByThisPage < 1;
}

} // namespace platform
