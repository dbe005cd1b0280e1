/*
 * Keeps a zoom percent for each page, keyed by a normalized address, and stores the percents as
 * the keys of the first "Zoom" section of a settings file. Read and Write walk the file's lines
 * themselves with ini::MeaningOfLine rather than through IniFile, so addresses stay case-sensitive
 * and Write can swap the whole section's keys at once. ZoomAddress is applied on every path in and
 * out (Read, PercentFor, Set), so differently spelled forms of one page share an entry. ZoomKeyOf
 * and AddressOfZoomKey are inverses that turn an address into a key the engine reads back
 * unchanged.
 */
#include "PageZoom.h"

#include "core/IniFile.h"
#include "core/UserSettings.h"
#include "util/AtomicFile.h"
#include "util/RegularFile.h"
#include "util/TextUtils.h"
#include "util/PathUtils.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSection = "Zoom";

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return lower;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "%XX" in text as the byte it stands for; any other "%" stays.
std::string PercentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The byte as "%" and two upper-case hex digits, for example '=' as "%3D", which PercentDecoded
// reads back.
void AppendEscaped(std::string &out, char c)
{
    static const char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

bool IsKeyBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// A whole per cent within the steps' range, digits only; -1 for anything else.
int PercentOf(std::string_view text)
{
    text = util::TrimBlanks(text);
    if (text.empty() || text.size() > 3)
        return -1;
    int percent = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        percent = percent * 10 + (c - '0');
    }
    return percent >= kZoomMin && percent <= kZoomMax ? percent : -1;
}

// One line of a text: where it starts, where its line end begins, where
// the next starts.
struct TextLine {
    size_t start;
    size_t textEnd;
    size_t end;
};

// A lone CR, a lone LF and CRLF each end a line. A last line without a line end has textEnd equal
// to end, and an empty text has no lines.
std::vector<TextLine> LinesOf(const std::string &text)
{
    std::vector<TextLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lineBreak = text.find_first_of("\r\n", start);
        if (lineBreak == std::string::npos) {
            lines.push_back({start, text.size(), text.size()});
            break;
        }
        size_t end = lineBreak + 1;
        if (text[lineBreak] == '\r' && end < text.size() && text[end] == '\n')
            ++end;
        lines.push_back({start, lineBreak, end});
        start = end;
    }
    return lines;
}

bool IsUtf16(const std::string &bytes)
{
    return util::StartsWith(bytes, "\xff\xfe") || util::StartsWith(bytes, "\xfe\xff");
}

} // namespace

// The first entry of kZoomSteps, in their order, that is above percent, or kZoomMax when none is.
int ZoomInStep(int percent)
{
    for (int step : kZoomSteps) {
        if (step > percent)
            return step;
    }
    return kZoomMax;
}

// Searches kZoomSteps from the end for the first entry below percent, or gives kZoomMin when none
// is.
int ZoomOutStep(int percent)
{
    for (auto step = std::rbegin(kZoomSteps); step != std::rend(kZoomSteps); ++step) {
        if (*step < percent)
            return *step;
    }
    return kZoomMin;
}

std::string ZoomAddress(const std::string &address)
{
    const std::string_view text = util::TrimBlanks(address);
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(text);
    const std::string scheme = LowerCase(text.substr(0, schemeEnd));
    std::string_view rest = text.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find('#'));
    if (scheme == "file") {
        // A local page by its path, as the list names it.
        const size_t pathStart = rest.find('/');
        return pathStart == std::string_view::npos ? std::string() : PercentDecoded(rest.substr(pathStart));
    }
    const size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::string authority = LowerCase(rest.substr(0, authorityEnd));
    std::string_view path = rest.substr(authorityEnd);
    std::string_view query;
    if (const size_t question = path.find('?'); question != std::string_view::npos) {
        query = path.substr(question);
        path = path.substr(0, question);
    }
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const std::string_view defaultPort = scheme == "http" ? ":80" : scheme == "https" ? ":443" : "";
    // The authority must be longer than the port, so an authority of just ":80" stays.
    if (!defaultPort.empty() && authority.size() > defaultPort.size()
        && std::string_view(authority).substr(authority.size() - defaultPort.size()) == defaultPort)
        authority.resize(authority.size() - defaultPort.size());
    return scheme + "://" + authority + std::string(path) + std::string(query);
}

// Escapes what the engine would drop or misread in a key: "%" itself, so that decoding gives back
// the address, "=", line breaks, zero bytes, a leading "[" or ";", and a blank at either end. For
// example, " a=b" becomes "%20a%3Db".
std::string ZoomKeyOf(const std::string &address)
{
    std::string key;
    key.reserve(address.size());
    for (size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        const bool first = i == 0;
        const bool edge = first || i + 1 == address.size();
        if (c == '%' || c == '=' || c == '\r' || c == '\n' || c == '\0' || (first && (c == '[' || c == ';'))
            || (edge && IsKeyBlank(c)))
            AppendEscaped(key, c);
        else
            key += c;
    }
    return key;
}

std::string AddressOfZoomKey(const std::string &key)
{
    return PercentDecoded(key);
}

TPageZooms TPageZooms::Read(const std::string &path)
{
    TPageZooms zooms;
    const util::FileContents file = util::ReadRegularFile(path, ini::IniFile::kMaxFileBytes);
    // A missing, unreadable or UTF-16 file reads as no zooms at all, so every page shows at
    // kZoomNormal.
    if (file.outcome != util::FileContents::Outcome::Read || IsUtf16(file.bytes))
        return zooms;
    // The keys of the first "Zoom" section as written: two addresses that
    // differ only in case are two pages, though the engine's names are not.
    bool inSection = false;
    bool sectionSeen = false;
    bool firstLine = true;
    for (const TextLine &line : LinesOf(file.bytes)) {
        const std::string_view text = std::string_view(file.bytes).substr(line.start, line.textEnd - line.start);
        const ini::LineMeaning meaning = ini::MeaningOfLine(text, firstLine);
        firstLine = false;
        // The next header after the first "Zoom" section ends the reading, so any later "Zoom"
        // section is not seen.
        if (meaning.kind == ini::LineMeaning::Kind::Section) {
            if (inSection)
                break;
            inSection = !sectionSeen && util::EqualsNoCase(meaning.name, kSection);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection || meaning.kind != ini::LineMeaning::Kind::Key)
            continue;
        // Keys are normalized again, so a key written in another spelling of the same page merges
        // with the first one read. Values outside the zoom range and values equal to kZoomNormal
        // are skipped, which keeps the map holding only pages that differ from normal.
        const int percent = PercentOf(text.substr(meaning.valueStart));
        const std::string address = ZoomAddress(AddressOfZoomKey(std::string(meaning.name)));
        // The first line of an address counts, as the engine's first key.
        if (percent > 0 && !address.empty() && !zooms.m_percents.count(address) && percent != kZoomNormal)
            zooms.m_percents[address] = percent;
    }
    return zooms;
}

int TPageZooms::PercentFor(const std::string &address) const
{
    const auto found = m_percents.find(ZoomAddress(address));
    // Absent pages, and addresses that do not normalize to a stored one, read as kZoomNormal.
    return found == m_percents.end() ? kZoomNormal : found->second;
}

void TPageZooms::Set(const std::string &address, int percent)
{
    const std::string kept = ZoomAddress(address);
    if (kept.empty())
        return;
    // Out-of-range percents are clamped, so 5000 is stored as kZoomMax. kZoomNormal erases the
    // entry instead, which keeps the same invariant as Read.
    percent = std::clamp(percent, kZoomMin, kZoomMax);
    if (percent == kZoomNormal)
        m_percents.erase(kept);
    else
        m_percents[kept] = percent;
}

void TPageZooms::Write(const std::string &path) const
{
    // A file that cannot be read in full, is not a regular file, or is in UTF-16 is refused, so
    // that settings held in it are not lost. Past these checks, file.bytes is the old text the new
    // one is built from.
    const util::FileContents file = util::ReadRegularFile(path, ini::IniFile::kMaxFileBytes);
    if (file.outcome == util::FileContents::Outcome::NotRegular)
        throw util::FileWriteError(path + ": not a regular file");
    if (file.outcome == util::FileContents::Outcome::Failed)
        throw util::FileWriteError(path + ": " + file.Reason());
    if (file.cut)
        throw util::FileWriteError(path + ": too large to write over");
    if (IsUtf16(file.bytes))
        throw util::FileWriteError(path + ": in UTF-16; its zooms are not written over");
    const std::string &old = file.bytes;
    // New key lines use the file's own line end, so the text keeps one style of line end.
    const std::string lineEnd = ini::LineEndOf(old);
    std::string keys;
    for (const auto &[address, percent] : m_percents)
        keys += ZoomKeyOf(address) + "=" + std::to_string(percent) + lineEnd;

    // The first "Zoom" section's key lines give way to the new ones, right
    // after its header; its comments and blank lines, and every other
    // section, stay as they are.
    std::string text;
    text.reserve(old.size() + keys.size());
    bool inSection = false;
    bool written = false;
    bool firstLine = true;
    for (const TextLine &line : LinesOf(old)) {
        const std::string_view lineText = std::string_view(old).substr(line.start, line.textEnd - line.start);
        const ini::LineMeaning meaning = ini::MeaningOfLine(lineText, firstLine);
        firstLine = false;
        const std::string_view whole = std::string_view(old).substr(line.start, line.end - line.start);
        if (meaning.kind == ini::LineMeaning::Kind::Section) {
            // Only the first "Zoom" header takes the keys. With no zooms left, the header stays
            // but loses its key lines.
            inSection = !written && util::EqualsNoCase(meaning.name, kSection);
            text += whole;
            if (inSection) {
                if (line.end == line.textEnd)
                    text += lineEnd; // the header ends the file without a line end
                text += keys;
                written = true;
            }
            continue;
        }
        if (inSection && meaning.kind == ini::LineMeaning::Kind::Key)
            continue;
        text += whole;
    }
    // With no "Zoom" section and zooms to write, the section goes at the end. An empty file
    // becomes just the header and keys, with the line end LineEndOf chooses for text that has
    // none.
    if (!written && !keys.empty()) {
        if (!text.empty() && text.back() != '\n' && text.back() != '\r')
            text += lineEnd;
        // A blank line before the new section, unless the file ends with one.
        const std::vector<TextLine> lines = LinesOf(text);
        if (!lines.empty()
            && !util::TrimBlanks(std::string_view(text).substr(lines.back().start,
                                                              lines.back().textEnd - lines.back().start))
                    .empty())
            text += lineEnd;
        text += "[" + std::string(kSection) + "]" + lineEnd + keys;
    }
    // An unchanged text is not written, so no folder is created and the file's stamp stays as it
    // was.
    if (text == old)
        return;
    CreateUserFolders(util::FolderOf(path));
    util::WriteFileAtomically(path, text);
}
