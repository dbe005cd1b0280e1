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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ini {

using TStringList = std::vector<std::string>;

// One INI file's bytes, parsed into lines; knows nothing of disks.
class IniDocument {
public:
    explicit IniDocument(std::string_view bytes = {});

    // The value of key in section, or nothing when the key is absent.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // Every key name of section, in file order, as the file spells it.
    TStringList KeyNames(std::string_view section) const;
    bool HasSection(std::string_view section) const;

    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    std::string Bytes() const;

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text; // without its line end
        std::string end;  // "\r\n", "\n", or "" for a last line without one
        Kind kind = Kind::Other;
        std::string name;      // section or key name, blanks dropped
        size_t valueStart = 0; // keys: where the value begins in text
    };

    static void Classify(Line &line, bool firstLine);
    std::optional<size_t> FindSection(std::string_view section) const;
    size_t SectionEnd(size_t header) const;
    std::optional<size_t> FindKey(size_t header, std::string_view key) const;
    std::string LineEnd() const;

    std::vector<Line> m_lines;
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

    explicit IniFile(std::string path);

    const std::string &FileName() const { return m_path; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    // The key names of section in file order, within the listing's room.
    TStringList ReadSection(std::string_view section) const;

    // Throw std::invalid_argument for names or values that would break the
    // file's lines (line breaks, a zero byte, "=" in a key, "]" in a section).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Writes what the writes changed; throws util::FileWriteError naming the
    // file and the reason. Nothing to write, nothing done.
    void UpdateFile();

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Stamp &) const = default;
    };

    const IniDocument &Document() const;
    Stamp CurrentStamp() const;

    std::string m_path;
    mutable IniDocument m_document;
    mutable Stamp m_stamp;
    mutable bool m_loaded = false;
    mutable bool m_cut = false; // the file was larger than kMaxFileBytes
    bool m_dirty = false;
};

} // namespace ini
