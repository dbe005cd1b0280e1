/*
 * Reads and edits INI text in place without rebuilding it. IniDocument keeps the raw bytes and an
 * index with one entry per section or key line, holding its byte offset and a case-folded hash
 * tag; lookups scan the index by tag and confirm the name by parsing the line again, and edits
 * splice bytes and shift later offsets, so untouched lines keep their exact text. IniFile wraps a
 * document for one path: it reads the file again when its stat stamp changes, except while writes
 * are pending, turns UTF-16 files into UTF-8, and UpdateFile writes the bytes back atomically in
 * the file's own encoding.
 */
#include "IniFile.h"

#include "util/AtomicFile.h"
#include "util/RegularFile.h"
#include "util/TextUtils.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <sys/stat.h>

namespace ini {

using util::EqualsNoCase;
using util::TrimBlanks;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool HasLineBreakOrZero(std::string_view text)
{
    // The explicit length keeps the zero byte in the set; a plain "\r\n\0" literal would end at
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// What would keep key=value in section from reading back as written, or
// nullptr: a line break or a zero byte ends the line early; "]" ends a
// section's name; in a key, "=" ends it early, a "[" first opens a section,
// a ";" first makes a comment, and blanks around it are dropped.
const char *WriteProblem(std::string_view section, std::string_view key, std::string_view value)
{
    if (HasLineBreakOrZero(section) || HasLineBreakOrZero(key) || HasLineBreakOrZero(value))
        return "a line break or a zero byte";
    if (section.find(']') != std::string_view::npos)
        return "a section name with \"]\"";
    if (TrimBlanks(key).empty())
        return "an empty key";
    // Example: key " X" is refused, since a reader would trim it and find "X".
    if (TrimBlanks(key) != key)
        return "blanks around a key";
    if (key.find('=') != std::string_view::npos)
        return "\"=\" in a key";
    // key is not empty here, as the trimmed test above returned for that, so front() has a
    // character to read.
    if (key.front() == '[' || key.front() == ';')
        return "a key that begins with \"[\" or \";\"";
    return nullptr;
}

void CheckSize(size_t size)
{
    // The index stores offsets as uint32_t, so a longer text is refused before any offset could
    // overflow.
    if (size > UINT32_MAX)
        throw std::length_error("an INI text of 4 GB or more");
}

} // namespace

// ---- IniDocument ----------------------------------------------------------

IniDocument::IniDocument(std::string bytes)
    : m_bytes(std::move(bytes))
{
    CheckSize(m_bytes.size());
    // Indexing at construction makes every document searchable at once.
    Index();
}

// Parses the line starting at start: textEnd excludes the break and end points past it. Example:
// "a=1\r\nb" at 0 gives textEnd 3 and end 5.
IniDocument::Line IniDocument::ParseLine(size_t start) const
{
    Line line;
    line.start = start;
    // A line ends with CR LF (the builder's), LF, or a CR alone (old Mac
    // editors).
    const size_t lineBreak = m_bytes.find_first_of("\r\n", start);
    if (lineBreak == std::string::npos) {
        line.textEnd = line.end = m_bytes.size();
    } else {
        line.textEnd = lineBreak;
        line.end = lineBreak + 1;
        // A CR followed by LF is one break, so the LF does not start an empty line.
        if (m_bytes[lineBreak] == '\r' && line.end < m_bytes.size() && m_bytes[line.end] == '\n')
            ++line.end;
    }

    // Only the text's first line is tested for a byte-order mark.
    const LineMeaning meaning =
        MeaningOfLine(std::string_view(m_bytes).substr(start, line.textEnd - start), start == 0);
    line.kind = meaning.kind;
    line.name = meaning.name;
    // MeaningOfLine counts valueStart from the line's start; it is made an absolute offset here.
    line.valueStart = start + meaning.valueStart;
    return line;
}

// Blank lines and lines starting with ';' are Other; a leading '[' makes a section named by the
// text up to ']', or to the line's end if there is none; otherwise the text before the first '='
// is the key, and a line without '=' or with an empty key is Other.
LineMeaning MeaningOfLine(std::string_view text, bool firstLine)
{
    LineMeaning line;
    size_t offset = 0;
    if (firstLine && util::StartsWith(text, kUtf8Bom))
        offset = kUtf8Bom.size();
    const std::string_view trimmed = TrimBlanks(text.substr(offset));
    if (trimmed.empty() || trimmed.front() == ';')
        return line;
    if (trimmed.front() == '[') {
        std::string_view name = trimmed.substr(1);
        const size_t close = name.find(']');
        // An unclosed header "[Set" still names section "Set".
        if (close != std::string_view::npos)
            name = name.substr(0, close);
        line.kind = LineMeaning::Kind::Section;
        line.name = TrimBlanks(name);
        return line;
    }
    // Searches the untrimmed text from after the mark, so valueStart counts from the line's start.
    // Example: "  Key = v" gives name "Key" and valueStart 8.
    const size_t equals = text.find('=', offset);
    if (equals == std::string_view::npos)
        return line;
    const std::string_view name = TrimBlanks(text.substr(offset, equals - offset));
    if (name.empty())
        return line;
    line.kind = LineMeaning::Kind::Key;
    line.name = name;
    size_t valueStart = equals + 1;
    // Only blanks before the value are skipped here; trailing blanks and quotes are left to
    // ValueOf.
    while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t'))
        ++valueStart;
    line.valueStart = valueStart;
    return line;
}

uint32_t IniDocument::Tag(Kind kind, std::string_view name)
{
    // FNV-1a over the name in lower case; the top bit tells sections.
    uint32_t hash = 2166136261u;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    // Clearing bit 31 of every key tag keeps keys apart from section tags, which SectionEnd uses
    // to find the next header.
    return (hash & 0x7FFFFFFFu) | (kind == Kind::Section ? 0x80000000u : 0u);
}

void IniDocument::Index()
{
    // Counted first, so that the index takes no more room than it needs,
    // with room for a save's new keys, which would otherwise double it.
    size_t count = 0;
    for (size_t pos = 0; pos < m_bytes.size();) {
        const Line line = ParseLine(pos);
        if (line.kind != Kind::Other)
            ++count;
        pos = line.end;
    }
    // Assigning a new vector drops the old capacity, so the reserve below sets the size exactly.
    m_entries = std::vector<Entry>();
    m_entries.reserve(count + 128);
    for (size_t pos = 0; pos < m_bytes.size();) {
        const Line line = ParseLine(pos);
        // Offsets fit in uint32_t because CheckSize bounds the text.
        if (line.kind != Kind::Other)
            m_entries.push_back({static_cast<uint32_t>(pos), Tag(line.kind, line.name)});
        pos = line.end;
    }
}

void IniDocument::Shift(size_t firstEntry, std::ptrdiff_t delta)
{
    for (size_t i = firstEntry; i < m_entries.size(); ++i)
        m_entries[i].start = static_cast<uint32_t>(static_cast<std::ptrdiff_t>(m_entries[i].start) + delta);
}

// Inserts whole lines at a line boundary, shifts the entries at or after it and parses only the
// new lines. Example: inserting 5 bytes at offset 40 moves an entry at 40 to 45, and a key line
// parsed at 40 is placed before it.
void IniDocument::InsertLines(size_t at, const std::string &lines)
{
    CheckSize(m_bytes.size() + lines.size());
    m_bytes.insert(at, lines);
    // lower_bound finds the first entry at or after at, which is where the new entries go to keep
    // the index in byte order.
    const auto first = std::lower_bound(m_entries.begin(), m_entries.end(), at,
                                        [](const Entry &entry, size_t offset) { return entry.start < offset; });
    const size_t firstIndex = static_cast<size_t>(first - m_entries.begin());
    Shift(firstIndex, static_cast<std::ptrdiff_t>(lines.size()));
    std::vector<Entry> added;
    for (size_t pos = at; pos < at + lines.size();) {
        const Line line = ParseLine(pos);
        if (line.kind != Kind::Other)
            added.push_back({static_cast<uint32_t>(pos), Tag(line.kind, line.name)});
        pos = line.end;
    }
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(firstIndex), added.begin(), added.end());
}

// Only the first matching header is found; keys under a later header of the same name are never
// reached.
std::optional<size_t> IniDocument::FindSection(std::string_view section) const
{
    const uint32_t tag = Tag(Kind::Section, section);
    // Different names can share a tag, so a match is confirmed by comparing the parsed name
    // without regard to case.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].tag == tag && EqualsNoCase(ParseLine(m_entries[i].start).name, section))
            return i;
    return std::nullopt;
}

// The index of the next section header after header, or the entry count when header is the last
// section.
size_t IniDocument::SectionEnd(size_t header) const
{
    size_t i = header + 1;
    while (i < m_entries.size() && !(m_entries[i].tag & 0x80000000u))
        ++i;
    return i;
}

// Searches only up to the next section; when a key repeats, the first one wins.
std::optional<size_t> IniDocument::FindKey(size_t header, std::string_view key) const
{
    const uint32_t tag = Tag(Kind::Key, key);
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (m_entries[i].tag == tag && EqualsNoCase(ParseLine(m_entries[i].start).name, key))
            return i;
    return std::nullopt;
}

bool IniDocument::HasSection(std::string_view section) const
{
    return FindSection(section).has_value();
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const
{
    const auto header = FindSection(section);
    if (!header)
        return std::nullopt;
    const auto index = FindKey(*header, key);
    if (!index)
        return std::nullopt;
    return std::string(ValueOf(ParseLine(m_entries[*index].start)));
}

// Example: value text ' "a b" ' gives a b; a lone quote or mismatched quotes such as "a' are kept
// as they are.
std::string_view IniDocument::ValueOf(const Line &line) const
{
    std::string_view value =
        TrimBlanks(std::string_view(m_bytes).substr(line.valueStart, line.textEnd - line.valueStart));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// Pairs each listed name with the value of the first key of that name, so a repeated key is listed
// each time with its first value.
KeyValueList IniDocument::KeyValues(std::string_view section, size_t listingBytes) const
{
    KeyValueList pairs;
    const TStringList names = KeyNames(section, listingBytes);
    if (names.empty())
        return pairs;
    // The first key of each name (in lower case) gives the value of all.
    std::unordered_map<std::string, std::string_view> first;
    // names is non-empty, so FindSection already succeeded inside KeyNames.
    const size_t header = *FindSection(section);
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const Line line = ParseLine(m_entries[i].start);
        first.try_emplace(util::AsciiLower(line.name), ValueOf(line));
    }
    pairs.reserve(names.size());
    // Both loops walk the same section, so first holds every listed name and at() finds each.
    for (const std::string &name : names)
        pairs.emplace_back(name, std::string(first.at(util::AsciiLower(name))));
    return pairs;
}

// Models a fixed-size listing of zero-terminated names with one final zero: a name fits when its
// bytes plus its zero fit in what is left. Example: with listingBytes 8, "abc" and "de" use 1+4+3
// = 8, and a third name no longer fits.
TStringList IniDocument::KeyNames(std::string_view section, size_t listingBytes) const
{
    TStringList names;
    const auto header = FindSection(section);
    if (!header || listingBytes == 0)
        return names;
    size_t used = 1; // the closing zero byte
    const size_t end = SectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i) {
        const std::string_view name = ParseLine(m_entries[i].start).name;
        if (name.size() + 1 > listingBytes - used)
            break;
        used += name.size() + 1;
        names.emplace_back(name);
    }
    return names;
}

// Returns the kind of the text's first line break; a text without one gets CR LF.
std::string LineEndOf(std::string_view text)
{
    const size_t lineBreak = text.find_first_of("\r\n");
    if (lineBreak == std::string_view::npos)
        return "\r\n"; // the builder writes Windows line ends
    if (text[lineBreak] == '\n')
        return "\n";
    // A CR that is the last byte counts as a lone CR.
    return lineBreak + 1 < text.size() && text[lineBreak + 1] == '\n' ? "\r\n" : "\r";
}

std::string IniDocument::LineEnd() const
{
    // The file's own first line end.
    return LineEndOf(m_bytes);
}

// An existing key gets its value replaced in place, keeping the key's text; otherwise key=value is
// added after the section's last non-blank line, or a new section is added at the end of the text.
// Bad input throws std::invalid_argument before any change.
void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (const char *problem = WriteProblem(section, key, value))
        throw std::invalid_argument(std::string("cannot write ") + problem + ": key \"" + std::string(key)
                                    + "\" in section \"" + std::string(section) + "\"");
    const auto header = FindSection(section);
    if (header) {
        if (const auto index = FindKey(*header, key)) {
            const Line line = ParseLine(m_entries[*index].start);
            CheckSize(m_bytes.size() + value.size());
            // Only the bytes from valueStart to the line's end change, comment text on that line
            // included.
            m_bytes.replace(line.valueStart, line.textEnd - line.valueStart, value);
            // Entries up to the key itself keep their offsets. Example: replacing "Old" with
            // "NewVal" moves every later entry by +3.
            Shift(*index + 1, static_cast<std::ptrdiff_t>(value.size())
                                  - static_cast<std::ptrdiff_t>(line.textEnd - line.valueStart));
            return;
        }
    }

    const std::string end = LineEnd();
    const std::string keyLine = std::string(key) + "=" + std::string(value) + end;
    // A last line without its line end gets one before anything follows it.
    auto afterLine = [&](const Line &line) { return line.end == line.textEnd ? end : std::string(); };

    // Comment lines count as non-blank, so the new key goes after a section's trailing comments
    // but above the blank lines before the next header.
    if (header) {
        // After the section's last line that is not blank.
        Line last = ParseLine(m_entries[*header].start);
        const size_t next = SectionEnd(*header);
        // The section's bytes end at the next header's offset, or at the end of the text.
        const size_t sectionEnd = next < m_entries.size() ? m_entries[next].start : m_bytes.size();
        for (size_t pos = last.end; pos < sectionEnd;) {
            const Line line = ParseLine(pos);
            if (!TrimBlanks(std::string_view(m_bytes).substr(line.start, line.textEnd - line.start)).empty())
                last = line;
            pos = line.end;
        }
        // Example: if the section's last line is "X=1" at the end of the file with no break, a
        // break is inserted before the key line.
        InsertLines(last.end, afterLine(last) + keyLine);
        return;
    }

    std::string lines;
    if (!m_bytes.empty()) {
        // The last line: walked to from the last section or key, as only
        // blank lines and comments follow it.
        Line last = ParseLine(m_entries.empty() ? 0 : m_entries.back().start);
        // Starts from the last indexed line, or from offset 0 when nothing is indexed, so only the
        // trailing lines are parsed.
        while (last.end < m_bytes.size())
            last = ParseLine(last.end);
        lines = afterLine(last);
        // A non-blank last line gets a blank line after it, before the new header; a blank last
        // line gets none.
        if (!TrimBlanks(std::string_view(m_bytes).substr(last.start, last.textEnd - last.start)).empty())
            lines += end;
    }
    lines.append("[").append(section).append("]").append(end).append(keyLine);
    InsertLines(m_bytes.size(), lines);
}

// ---- IniFile --------------------------------------------------------------

IniFile::IniFile(std::string path, size_t maxBytes)
    : m_path(std::move(path))
    , m_maxBytes(maxBytes)
{
}

// A path that stat cannot reach gives the default Stamp; otherwise device, inode, size and both
// times in nanoseconds are recorded.
IniFile::Stamp IniFile::CurrentStamp() const
{
    Stamp stamp;
    struct stat info;
    if (stat(m_path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

// Returns the document for m_path, reading the file only when needed.
const IniDocument &IniFile::Document() const
{
    // Pending writes are based on what was read; they are not thrown away.
    if (m_dirty)
        return m_document;
    const Stamp stamp = CurrentStamp();
    // Reads the file again when nothing is loaded yet or the stamp differs from the one taken at
    // the last read or write.
    if (!m_loaded || !(stamp == m_stamp)) {
        m_document = IniDocument(); // the old text goes before the new one comes
        util::FileContents contents = util::ReadRegularFile(m_path, m_maxBytes);
        m_unwritable.clear();
        using Outcome = util::FileContents::Outcome;
        // A failure other than a missing file marks the document unwritable, so UpdateFile refuses
        // to replace text it never read; a missing file reads as empty and can be created.
        if (contents.outcome != Outcome::Read && contents.outcome != Outcome::Missing)
            m_unwritable = "the file cannot be read (" + contents.Reason() + "), so it is not written over";
        else if (contents.cut)
            m_unwritable = m_maxBytes % (1024 * 1024) == 0
                               ? "the file is larger than " + std::to_string(m_maxBytes / (1024 * 1024)) + " MB"
                               : "the file is larger than " + std::to_string(m_maxBytes) + " bytes";

        m_utf16 = util::Utf16Mark(contents.bytes);
        if (m_utf16 != util::Utf16Order::None) {
            std::string text;
            // The two byte-order mark bytes are dropped before conversion.
            const std::string_view body = std::string_view(contents.bytes).substr(2);
            // The document is built from text as the conversion left it, but writing stays
            // blocked, so the file is not replaced by that text.
            if (!util::Utf16ToUtf8(body, m_utf16, text) && m_unwritable.empty())
                m_unwritable = "the file is not valid UTF-16 text";
            contents.bytes = std::string();
            m_document = IniDocument(std::move(text));
        } else {
            m_document = IniDocument(std::move(contents.bytes));
        }
        // The stamp is the one taken before reading, so a change made while reading shows up as a
        // new stamp on the next call.
        m_stamp = stamp;
        m_loaded = true;
    }
    return m_document;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    const auto value = Document().Value(section, key);
    // The found value or the fallback is cut by util::CutUtf8 to kValueBytes - 1 bytes.
    return util::CutUtf8(value ? *value : fallback, kValueBytes - 1);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const
{
    // Parses the already cut text; a missing key or a text that is no number gives fallback.
    return util::StrToIntDef(ReadString(section, key, ""), fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const
{
    // Any non-zero number is true, so "2" or "-1" read as true, and text such as "yes" gives
    // fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

TStringList IniFile::ReadSection(std::string_view section, size_t listingBytes) const
{
    return Document().KeyNames(section, listingBytes);
}

KeyValueList IniFile::ReadSectionValues(std::string_view section, size_t listingBytes) const
{
    KeyValueList pairs = Document().KeyValues(section, listingBytes);
    for (auto &pair : pairs)
        pair.second = util::CutUtf8(pair.second, kValueBytes - 1);
    return pairs;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const
{
    // A key present with an empty value still counts.
    return Document().Value(section, key).has_value();
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // Checked here as well so the error names the file, which SetValue's message does not.
    if (const char *problem = WriteProblem(section, key, value))
        throw std::invalid_argument(std::string("cannot write ") + problem + ": key \"" + std::string(key)
                                    + "\" in section \"" + std::string(section) + "\" of " + m_path);
    // Loads or refreshes the text first, so the edit lands on the current file unless earlier
    // writes are still pending.
    Document();
    // Once m_dirty is set, Document stops reading the file again, so later reads and writes build
    // on this edited text until UpdateFile.
    m_document.SetValue(section, key, value);
    m_dirty = true;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::UpdateFile()
{
    // With nothing written since the last update there is nothing to do, even if the file changed
    // on disk.
    if (!m_dirty)
        return;
    if (!m_unwritable.empty()) {
        // The writes are dropped with the text they were made on: a save
        // tried again reads the file again, which may have become readable.
        m_dirty = false;
        m_loaded = false;
        throw util::FileWriteError(m_path + ": " + m_unwritable);
    }
    if (m_utf16 == util::Utf16Order::None) {
        util::WriteFileAtomically(m_path, m_document.Bytes());
    } else {
        // The user's file keeps its encoding: one encoding in one file.
        std::string bytes(util::Utf16MarkBytes(m_utf16));
        if (!util::Utf8ToUtf16(m_document.Bytes(), m_utf16, bytes))
            throw util::FileWriteError(m_path + ": a text that is not UTF-8 cannot be written to this UTF-16 file");
        util::WriteFileAtomically(m_path, bytes);
    }
    m_dirty = false;
    // The new stamp matches the written file, so the next read does not load it again.
    m_stamp = CurrentStamp();
}

} // namespace ini
