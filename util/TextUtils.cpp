/*
 * ASCII-only text helpers that ignore the locale. They parse int32 values in decimal or hex,
 * change the case of A to Z only, trim blanks and replace substrings. They also cut UTF-8 text at
 * a sequence boundary and percent-decode text, rejecting NUL bytes. HexDigit serves both the
 * parser and the decoder.
 */
#include "TextUtils.h"

namespace util {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool TryStrToInt(std::string_view text, int32_t &value)
{
    size_t i = 0;
    // Only leading spaces and tabs are skipped; trailing ones make the parse fail, as in "12 ".
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // The sign comes before any hex prefix: "-$1E" parses, but "$-1E" fails at '-'.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    // '$', 'x' or 'X' alone, or "0x" or "0X", mark hex. A lone "0" is too short for the
    // two-character prefix and parses as decimal zero.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Nothing after the sign or prefix is a failure: "-", "$" and "0x" all fail.
    if (i == text.size())
        return false;

    // Accumulate in 64 bits and stop as soon as the number leaves the range.
    uint64_t magnitude = 0;
    // Hex may use all 32 bits. Decimal allows 2^31 when negative and 2^31 - 1 otherwise. Checking
    // after each digit keeps the value at most 0xFFFFFFFF * 16 + 15, well within 64 bits.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < text.size(); ++i) {
        int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (magnitude > limit)
            return false;
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Negating in unsigned wraps: 30 becomes 0xFFFFFFE2, read as -30; 0x80000000 stays and gives
    // INT32_MIN; "-$FFFFFFFF" gives 1.
    if (negative)
        bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback)
{
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Non-ASCII bytes must match exactly; only A to Z fold.
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    // The result is a view into text, so the caller's string must outlive it.
    return text.substr(begin, end - begin);
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    // An empty pattern would match at every position, so text comes back unchanged.
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // The search resumes after each match, so replacement text is never searched again, even
        // when to contains from.
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string CutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t cut = maxBytes;
    // Step back over continuation bytes to the lead byte of a sequence that
    // would be cut in two; plain bytes (and bytes that are no UTF-8) stay.
    size_t back = cut;
    // text[cut] is the first byte dropped. Up to three continuation bytes are stepped back over to
    // find a lead byte. For "ab\xC3\xA9" with limit 3, text[3] is a continuation byte and back
    // stops at the lead byte at 2.
    while (back > 0 && cut - back < 3 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80)
        --back;
    // Only a lead byte, 11xxxxxx, can move the cut. A run of stray continuation bytes stops at a
    // non-lead byte, and the bytes are cut as they lie.
    if (back < cut && (static_cast<unsigned char>(text[back]) & 0xC0) == 0xC0) {
        const unsigned char lead = static_cast<unsigned char>(text[back]);
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // The lead at 2 starts two bytes that end at 4, past 3, so the cut moves to 2. A sequence
        // that ends before the cut is kept.
        if (back + length > cut)
            cut = back;
    }
    return std::string(text.substr(0, cut));
}

std::optional<std::string> PercentDecoded(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two characters after it; otherwise, as in "%4" or "%zz", it is kept as
        // written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                const char byte = static_cast<char>(high * 16 + low);
                // A decoded NUL, like a literal one below, makes the whole result empty of value.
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

} // namespace util
