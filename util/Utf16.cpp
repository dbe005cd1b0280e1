/*
 * Converts between UTF-8 and mark-less UTF-16 in either byte order, and detects or supplies the
 * UTF-16 byte-order mark. Both directions go through code points: NextCodePoint reads and checks
 * one UTF-8 sequence, AppendUtf8 writes one, and AppendUnit writes one 16-bit unit in the chosen
 * order. Decoding UTF-16 is lenient and marks faults with U+FFFD, while encoding UTF-8 into UTF-16
 * is all-or-nothing.
 */
#include "Utf16.h"

#include <cstdint>

namespace util {

namespace {

// Takes a code point at most 0x10FFFF; U+00E9 gives 0xC3 then 0xA9.
void AppendUtf8(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Only the low 16 bits of unit are written, so callers pass values below 0x10000.
void AppendUnit(std::string &out, uint32_t unit, Utf16Order order)
{
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    if (order == Utf16Order::BigEndian) {
        out += high;
        out += low;
    } else {
        out += low;
        out += high;
    }
}

// The code point of the UTF-8 sequence at text[i], advancing i; false for
// a sequence that is no UTF-8 (overlong forms and surrogates included).
bool NextCodePoint(std::string_view text, size_t &i, uint32_t &code)
{
    // Callers must ensure i < text.size() before calling, since the lead byte is read unchecked.
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    size_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        code = lead;
        ++i;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return false;
    }
    // Rejects a sequence cut off by the end of text before any continuation byte is read.
    if (text.size() - i < length)
        return false;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // E2 82 AC builds 0x02, then 0x82, then 0x20AC, which passes the 0x800 minimum; a three-byte
    // form of a value below 0x800 fails here as overlong.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    i += length;
    return true;
}

} // namespace

size_t Utf8CharLength(std::string_view text, size_t at)
{
    size_t next = at;
    uint32_t code;
    // The bound check comes first so NextCodePoint never reads past the end.
    return at < text.size() && NextCodePoint(text, next, code) ? next - at : 0;
}

Utf16Order Utf16Mark(std::string_view bytes)
{
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return Utf16Order::LittleEndian;
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return Utf16Order::BigEndian;
    return Utf16Order::None;
}

std::string_view Utf16MarkBytes(Utf16Order order)
{
    switch (order) {
    case Utf16Order::LittleEndian:
        return "\xFF\xFE";
    case Utf16Order::BigEndian:
        return "\xFE\xFF";
    case Utf16Order::None:
        break;
    }
    return {};
}

bool Utf16ToUtf8(std::string_view utf16, Utf16Order order, std::string &utf8)
{
    constexpr uint32_t kReplacement = 0xFFFD;
    const bool big = order == Utf16Order::BigEndian;
    const size_t units = utf16.size() / 2;
    auto unitAt = [&](size_t index) -> uint32_t {
        const auto first = static_cast<unsigned char>(utf16[2 * index]);
        const auto second = static_cast<unsigned char>(utf16[2 * index + 1]);
        return big ? (first << 8 | second) : (second << 8 | first);
    };
    bool valid = utf16.size() % 2 == 0;
    // Each two-byte unit yields at most three UTF-8 bytes, and a surrogate pair of four bytes
    // yields four.
    utf8.reserve(utf8.size() + utf16.size() + utf16.size() / 2);
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = unitAt(i);
        // A high surrogate in the last unit has no partner and falls through to the replacement
        // below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const uint32_t next = unitAt(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(utf8, kReplacement);
            valid = false;
            continue;
        }
        AppendUtf8(utf8, unit);
    }
    // The odd trailing byte is dropped and stands as one U+FFFD; valid was already false from the
    // size check.
    if (utf16.size() % 2 != 0)
        AppendUtf8(utf8, kReplacement);
    return valid;
}

bool Utf8ToUtf16(std::string_view utf8, Utf16Order order, std::string &utf16)
{
    const size_t before = utf16.size();
    utf16.reserve(before + utf8.size() * 2);
    std::string &out = utf16;
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t code;
        if (!NextCodePoint(utf8, i, code)) {
            // Restores the caller's string so a failed call appends nothing.
            utf16.resize(before);
            return false;
        }
        // U+1F600 leaves 0xF600, giving units 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            AppendUnit(out, 0xD800 + (code >> 10), order);
            AppendUnit(out, 0xDC00 + (code & 0x3FF), order);
        } else {
            AppendUnit(out, code, order);
        }
    }
    return true;
}

} // namespace util
