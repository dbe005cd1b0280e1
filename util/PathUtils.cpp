/*
 * Path, file and name helpers for Linux paths that also accept names from Windows-written
 * settings. ListFolderFiles filters a folder listing with MatchPattern's case-blind wildcards and
 * drops folders. The program's path is stored once by SetProgramFilePath from argv[0], searching
 * PATH for a bare name and making the result absolute. ProgramFilePath falls back to
 * /proc/self/exe when nothing was stored.
 */
#include "PathUtils.h"

#include "TextUtils.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace util {

namespace {

// Empty until SetProgramFilePath runs.
std::string g_programFilePath;

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Wildcard match with "*" and "?"; letters A to Z without regard to case.
bool MatchPattern(std::string_view pattern, std::string_view name)
{
    // Matching is greedy with backtracking to the last '*'. starP is that star, and starN is the
    // name position it covers up to. On a mismatch the star takes one more character. With "*.txt"
    // and "a.txt", '.' fails against 'a', the star takes "a", and the rest matches.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the pattern match the empty rest.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string AbsoluteProgramPath(std::string_view argv0)
{
    std::string path(argv0);
    if (path.empty())
        return {};
    if (path.find('/') == std::string::npos) {
        // Started through PATH: the first executable of that name.
        const char *searchPath = std::getenv("PATH");
        std::string_view dirs = searchPath ? searchPath : "";
        while (!dirs.empty()) {
            size_t colon = dirs.find(':');
            std::string dir(dirs.substr(0, colon));
            dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
            // An empty PATH entry stands for the current folder.
            std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + path;
            // The first candidate that is executable and not a folder wins. If none is, the bare
            // name is made absolute against the current folder.
            if (access(candidate.c_str(), X_OK) == 0 && FileExists(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    std::error_code error;
    // lexically_normal drops "." and ".." without resolving links, so a link's own name is kept.
    fs::path absolute = fs::absolute(path, error);
    // If the path cannot be made absolute, it is returned as found.
    if (error)
        return path;
    return absolute.lexically_normal().string();
}

} // namespace

bool IsPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool FileExists(std::string_view path)
{
    struct stat info;
    return !path.empty() && stat(std::string(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(std::string_view path)
{
    struct stat info;
    return !path.empty() && stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void ListFolderFiles(std::string_view folder, std::string_view pattern, TStringList &list)
{
    list.clear();
    std::string dir(folder);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    std::error_code error;
    fs::directory_iterator it(dir, error), end;
    if (error)
        return;
    // An error while iterating ends the listing and keeps the names found so far.
    for (; it != end; it.increment(error)) {
        if (error)
            break;
        const std::string name = it->path().filename().string();
        if (name == "." || name == ".." || !MatchPattern(pattern, name))
            continue;
        // FolderExists follows links, so a link to a folder is skipped as well.
        if (FolderExists(dir + name))
            continue;
        list.push_back(name);
    }
}

int PosNoCase(std::string_view needle, std::string_view text)
{
    if (needle.empty())
        return 0;
    // Lowering keeps every byte in place, so the index found in the lowered text is the index in
    // the original. PosNoCase("B", "abc") gives 2.
    const std::string lowerText = AsciiLower(text);
    const size_t hit = lowerText.find(AsciiLower(needle));
    return hit == std::string::npos ? 0 : static_cast<int>(hit) + 1;
}

std::string FileNamePart(std::string_view path)
{
    size_t i = path.size();
    // Scans back to the last '/' or '\'; a path ending in a separator gives an empty name.
    while (i > 0 && !IsPathSeparator(path[i - 1]))
        --i;
    return std::string(path.substr(i));
}

std::string FolderOf(const std::string &path)
{
    // Only '/' counts here: "a/b" gives "a", "/x" gives "/", and "x" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileBaseName(std::string_view path)
{
    const std::string name = FileNamePart(path);
    // The extension is the text from the last dot. A name with no dot is returned whole, and
    // ".bashrc" gives "" because its extension starts at 0.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name;
    const std::string ext = name.substr(dot);
    return name.substr(0, name.find(ext));
}

void SetProgramFilePath(std::string_view argv0)
{
    g_programFilePath = AbsoluteProgramPath(argv0);
}

std::string ProgramFilePath()
{
    if (!g_programFilePath.empty())
        return g_programFilePath;
    std::error_code error;
    // The kernel's link gives the resolved program file, not the name it was started under; it is
    // empty if it cannot be read.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

std::string GetProgramFolder()
{
    // The program's own path is a Linux path: a "\" in it belongs to a name.
    const std::string path = ProgramFilePath();
    // With no '/', rfind gives npos, and npos + 1 wraps to 0, so the result is empty.
    return path.substr(0, path.rfind('/') + 1);
}

int32_t RectWidth(const TRect &rect)
{
    // Subtracting in 32-bit unsigned wraps instead of overflowing: Left = INT32_MIN and Right =
    // INT32_MAX give -1.
    return static_cast<int32_t>(static_cast<uint32_t>(rect.Right) - static_cast<uint32_t>(rect.Left));
}

int32_t RectHeight(const TRect &rect)
{
    return static_cast<int32_t>(static_cast<uint32_t>(rect.Bottom) - static_cast<uint32_t>(rect.Top));
}

std::string LongFileName(std::string_view path)
{
    struct stat info;
    if (path.empty() || stat(std::string(path).c_str(), &info) != 0)
        return std::string(path);
    std::string name = FileNamePart(path);
    // A path ending in a separator has an empty name and is returned unchanged.
    return name.empty() ? std::string(path) : name;
}

} // namespace util
