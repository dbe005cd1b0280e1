// Small text helpers shared by the settings file, the content lists and the
// command line. Plain C++, no Qt: these run on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// A list of texts, as the settings file and the content lists hold them.
using TStringList = std::vector<std::string>;

// Converts text the way the platform's integer conversion does: optional
// leading blanks, an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X". The whole rest of the text must be the
// number. Decimal numbers must fit a signed 32-bit integer; hexadecimal ones
// may use all 32 bits and wrap to negative ($FFFFFFFF is -1).
bool TryStrToInt(std::string_view text, int32_t &value);

// TryStrToInt, or fallback when the text does not convert.
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// Letters A to Z become a to z; every other byte stays as it is.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Blanks are spaces, tabs and the other ASCII white-space characters.
std::string_view TrimBlanks(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// Replaces every occurrence of from with to, scanning left to right without
// overlap.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Cuts text to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// Decodes every valid "%XX" of an address; a "%" without two hex digits
// stays as it is, as browsers leave it. Nothing when a NUL byte would come
// out.
std::optional<std::string> PercentDecoded(std::string_view text);

} // namespace util
