// The INI engine behind the settings file and Internet shortcut files. It
// reads and writes by the rules of the Windows private-profile routines, so
// that files written by the saver builder read the same here:
//  - "[name]" opens a section; "key=value" gives a value; section and key
//    names match without regard to case; the first section and the first
//    key of a name count.
//  - Blanks around names and values are dropped; a value in matching single
//    or double quotes loses them; lines beginning with ";" are comments;
//    lines without "=" are no keys; CRLF and LF line ends both work.
//  - A write changes only its key's line, or adds the key at the end of its
//    section, or the section at the end of the file; every other byte stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "util/TextUtils.h"
#include "util/Utf16.h"

namespace ini {

// The first line end of a settings file's text; Windows line ends for text
// with none, as the builder writes them.
std::string LineEndOf(std::string_view text);

using util::TStringList;
// Key names with their values, in file order.
using KeyValueList = std::vector<std::pair<std::string, std::string>>;

// What one line of an INI text is to the engine, and the only place that
// says so: whoever edits a file's lines by hand reads them with it.
struct LineMeaning {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    std::string_view name; // the section's or key's name, blanks dropped
    size_t valueStart = 0; // keys: where the value begins in the line
};
// line is one line's text without its line end; the file's first line may
// begin with a UTF-8 byte-order mark, which is no part of it.
LineMeaning MeaningOfLine(std::string_view line, bool firstLine);

// One INI file's bytes, kept as one buffer with a small index of its
// section and key lines, so that memory stays near the file's size whatever
// the lines hold; knows nothing of disks.
class IniDocument {
public:
    // Texts of 4 GB or more are refused (std::length_error).
    explicit IniDocument(std::string bytes = {});

    // The value of key in section, or nothing when the key is absent.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The key names of section, in file order, as the file spells it, as far
    // as they fit a listing of listingBytes bytes (each name with a zero
    // byte after it, and one more zero byte at the end).
    TStringList KeyNames(std::string_view section, size_t listingBytes = SIZE_MAX) const;
    // The names KeyNames lists, each with the value Value gives it (that of
    // the first key of its name), read in one pass however many they are.
    KeyValueList KeyValues(std::string_view section, size_t listingBytes = SIZE_MAX) const;
    bool HasSection(std::string_view section) const;

    // Throws std::invalid_argument for a key or value that would not read
    // back as written (see IniFile::WriteString); the text stays as it was.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    const std::string &Bytes() const { return m_bytes; }

private:
    using Kind = LineMeaning::Kind;
    // One line as parsed from the buffer; offsets count from its start.
    struct Line {
        size_t start = 0;
        size_t textEnd = 0; // where the line end begins
        size_t end = 0;     // after the line end
        Kind kind = Kind::Other;
        std::string_view name; // section or key name, blanks dropped
        size_t valueStart = 0; // keys: where the value begins
    };
    // A section or key line: where it starts, and its kind with a hash of
    // its name in lower case, so that a lookup parses only likely lines.
    struct Entry {
        uint32_t start;
        uint32_t tag;
    };

    Line ParseLine(size_t start) const;
    static uint32_t Tag(Kind kind, std::string_view name);
    void Index();
    void Shift(size_t firstEntry, std::ptrdiff_t delta);
    void InsertLines(size_t at, const std::string &lines);
    std::optional<size_t> FindSection(std::string_view section) const;
    size_t SectionEnd(size_t header) const; // the entry after the section
    std::optional<size_t> FindKey(size_t header, std::string_view key) const;
    std::string_view ValueOf(const Line &line) const;
    std::string LineEnd() const;

    std::string m_bytes;
    std::vector<Entry> m_entries; // in file order
};

// An INI file on disk. Reads go to the file (it is read again when it has
// changed); writes collect in memory until UpdateFile writes the whole file
// at once, so a failure leaves the old file as it was.
class IniFile {
public:
    // Room for a text value: 2047 bytes and the terminating zero.
    static constexpr size_t kValueBytes = 2048;
    // Room for a section's key listing: each name with a zero byte after it,
    // and one more zero byte at the end. Names beyond it are not seen.
    static constexpr size_t kSectionListingBytes = 16384;
    // Files beyond this size are read only up to it and never written back.
    static constexpr size_t kMaxFileBytes = 64 * 1024 * 1024;
    // An Internet shortcut is a few hundred bytes.
    static constexpr size_t kMaxShortcutBytes = 64 * 1024;

    // Only regular files are read; a FIFO or device reads as unreadable.
    // A file in UTF-16 with a byte-order mark is read as UTF-8 and written
    // back in UTF-16 with the same mark.
    explicit IniFile(std::string path, size_t maxBytes = kMaxFileBytes);

    const std::string &FileName() const { return m_path; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    // The key names of section in file order, within the listing's room
    // (the program's reads use kSectionListingBytes).
    TStringList ReadSection(std::string_view section, size_t listingBytes = kSectionListingBytes) const;
    // The names ReadSection lists, each with the text ReadString gives it.
    KeyValueList ReadSectionValues(std::string_view section, size_t listingBytes = kSectionListingBytes) const;
    // True when section has key, whatever its value.
    bool HasKey(std::string_view section, std::string_view key) const;

    // Throw std::invalid_argument for names or values that would not read
    // back as written: a line break or a zero byte anywhere, "]" in a
    // section name; a key that is empty, has blanks around it, holds "=" or
    // begins with "[" (a section) or ";" (a comment).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Writes what the writes changed; throws util::FileWriteError naming the
    // file and the reason. Nothing to write, nothing done. A file that could
    // not be read in full (other than a missing one) is never written over,
    // since its settings would be lost; the pending writes are then dropped,
    // and writes made afterwards start from the file as it is then.
    void UpdateFile();

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t modifiedNs = 0;
        int64_t changedNs = 0; // a change of permissions, too, may make it readable
        bool operator==(const Stamp &) const = default;
    };

    const IniDocument &Document() const;
    Stamp CurrentStamp() const;

    std::string m_path;
    size_t m_maxBytes;
    mutable IniDocument m_document;
    mutable Stamp m_stamp;
    mutable bool m_loaded = false;
    // Why the file as last read must not be written over; empty when it may.
    mutable std::string m_unwritable;
    mutable util::Utf16Order m_utf16 = util::Utf16Order::None;
    bool m_dirty = false;
};

} // namespace ini
