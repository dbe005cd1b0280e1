// UTF-16 text files with a byte-order mark (what Windows editors save as
// "Unicode"), read and written through UTF-8 so the rest of the program
// sees one encoding.
#pragma once

#include <string>
#include <string_view>

namespace util {

enum class Utf16Order { None, LittleEndian, BigEndian };

// The byte order named by a UTF-16 byte-order mark at the start of bytes;
// None when there is no such mark.
Utf16Order Utf16Mark(std::string_view bytes);

// The two bytes of the mark for order (empty for None).
std::string_view Utf16MarkBytes(Utf16Order order);

// The length in bytes of the valid UTF-8 character at text[at] (no
// surrogate, no longer form than needed, none past U+10FFFF), or 0 when
// none begins there.
size_t Utf8CharLength(std::string_view text, size_t at);

// Appends the UTF-8 form of UTF-16 text (given without its mark) to utf8.
// False when the text is no valid UTF-16 (an odd byte at the end, a lone
// surrogate); each such unit then becomes U+FFFD.
bool Utf16ToUtf8(std::string_view utf16, Utf16Order order, std::string &utf8);

// Appends the UTF-16 form (without mark) of UTF-8 text to utf16. False, and
// nothing appended, when the text is no valid UTF-8.
bool Utf8ToUtf16(std::string_view utf8, Utf16Order order, std::string &utf16);

} // namespace util
