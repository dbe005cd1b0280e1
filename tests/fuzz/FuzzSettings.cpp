// Feeds arbitrary bytes to the INI engine, the content item resolver and the
// command-line parser. The first byte picks the target.

#include "core/BrixScreensaverClass.h"
#include "core/CommandLine.h"
#include "core/IniFile.h"
#include "util/TextUtils.h"
#include "util/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitAtZero(std::string_view bytes)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= bytes.size()) {
        const size_t zero = bytes.find('\0', start);
        parts.emplace_back(bytes.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
        if (zero == std::string_view::npos)
            break;
        start = zero + 1;
    }
    return parts;
}

// UTF-16 text with a byte-order mark comes back byte for byte through the
// UTF-8 the engine reads; UTF-8 text comes back through UTF-16.
void FuzzUtf16(std::string_view bytes)
{
    const util::Utf16Order mark = util::Utf16Mark(bytes);
    if (mark != util::Utf16Order::None) {
        std::string text, back;
        if (util::Utf16ToUtf8(bytes.substr(2), mark, text)
            && (!util::Utf8ToUtf16(text, mark, back) || back != bytes.substr(2)))
            __builtin_trap();
    }
    std::string utf16, utf8;
    if (util::Utf8ToUtf16(bytes, util::Utf16Order::BigEndian, utf16)
        && (!util::Utf16ToUtf8(utf16, util::Utf16Order::BigEndian, utf8) || utf8 != bytes))
        __builtin_trap();
}

void FuzzIni(std::string_view bytes)
{
    FuzzUtf16(bytes);
    ini::IniDocument document{std::string(bytes)};
    // Parsing and writing back loses nothing.
    if (document.Bytes() != bytes)
        __builtin_trap();
    for (const char *section : {"Set", "Web", "Music", "InternetShortcut"}) {
        for (const std::string &key : document.KeyNames(section)) {
            if (!document.Value(section, key))
                __builtin_trap();
        }
    }
    document.SetValue("Set", "WebInterval", "42");
    if (document.Value("Set", "WebInterval") != std::string("42"))
        __builtin_trap();
    const std::string before = document.Bytes();
    document.SetValue("NewSection", "Key", "v");
    // The write kept every byte that was there before it.
    const std::string after = document.Bytes();
    size_t i = 0;
    for (char c : after)
        if (i < before.size() && c == before[i])
            ++i;
    if (i != before.size())
        __builtin_trap();
}

void FuzzResolve(std::string_view bytes)
{
    ProgramFolder = "/nonexistent-program-folder/";
    BuilderFolder = "/nonexistent-builder-folder/";
    for (std::string item : SplitAtZero(bytes))
        ResolveItem(item);
}

void FuzzCommandLine(std::string_view bytes)
{
    ParseCommandLine(SplitAtZero(bytes));
    if (SaverMode < smSettings || SaverMode > smChangePassword)
        __builtin_trap();
    int32_t value;
    util::TryStrToInt(bytes, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        FuzzIni(bytes);
        break;
    case 1:
        FuzzResolve(bytes);
        break;
    default:
        FuzzCommandLine(bytes);
        break;
    }
    return 0;
}
