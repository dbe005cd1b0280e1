#include "SaverName.h"

#include "util/TextUtils.h"
#include "util/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The extensions of a Windows saver's program, which are no part of its name.
constexpr std::string_view kProgramExtensions[] = {".scr", ".exe"};

// The longest file name most Linux file systems take, in bytes, and the
// room a storage name has in it beside the per-user settings' ".002".
constexpr size_t kMaxFileNameBytes = 255;
constexpr size_t kStorageNameRoom = kMaxFileNameBytes - std::string_view(".002").size();

constexpr size_t kMarkDigits = 16;

// FNV-1a: the same mark for the same name on every machine and run.
uint64_t Fnv1a64(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// True when name ends as a changed name does: "~" and sixteen lowercase
// hexadecimal digits.
bool EndsWithMark(std::string_view name)
{
    if (name.size() < kMarkDigits + 1 || name[name.size() - kMarkDigits - 1] != '~')
        return false;
    return name.substr(name.size() - kMarkDigits).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool IsOwnFolderName(std::string_view name)
{
    return std::find(std::begin(kOwnFolderNames), std::end(kOwnFolderNames), name) != std::end(kOwnFolderNames);
}

} // namespace

std::string SaverNameOf(std::string_view programPath)
{
    const std::string_view name = programPath.substr(programPath.rfind('/') + 1);
    for (const std::string_view extension : kProgramExtensions) {
        if (name.size() > extension.size()
            && util::EqualsNoCase(name.substr(name.size() - extension.size()), extension))
            return std::string(name.substr(0, name.size() - extension.size()));
    }
    return std::string(name);
}

std::string SaverStorageName(std::string_view saverName)
{
    std::string safe;
    for (size_t i = 0; i < saverName.size();) {
        const char c = saverName[i];
        const auto byte = static_cast<unsigned char>(c);
        const size_t length = util::Utf8CharLength(saverName, i);
        if (length > 1) {
            safe.append(saverName.substr(i, length));
        } else {
            // A backslash separates folders in the builder's Windows paths;
            // a byte that is no UTF-8 would become U+FFFD in the program's
            // Qt paths, the same for every such byte.
            safe += length == 0 || c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c;
        }
        i += length > 0 ? length : 1;
    }
    if (safe == saverName && !safe.empty() && safe.size() <= kStorageNameRoom && safe != "." && safe != ".."
        && !IsOwnFolderName(safe) && !EndsWithMark(safe))
        return safe;
    // Two names that became the same here ("a\\b" and "a_b", two long names
    // alike in their first bytes) or a name the program's own folder has
    // must not share one store: a name that changed carries a mark of the
    // whole name it came from.
    char mark[kMarkDigits + 2];
    std::snprintf(mark, sizeof mark, "~%016llx", static_cast<unsigned long long>(Fnv1a64(saverName)));
    size_t cut = std::min(safe.size(), kStorageNameRoom - (kMarkDigits + 1));
    while (cut > 0 && cut < safe.size() && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
        --cut; // never inside a character
    safe.resize(cut);
    return (safe.empty() ? std::string("_") : safe) + mark;
}
