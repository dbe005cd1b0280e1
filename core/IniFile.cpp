#include "IniFile.h"

#include "util/AtomicFile.h"
#include "util/TextUtils.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ini {

using util::EqualsNoCase;
using util::TrimBlanks;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string ReadFileBytes(const std::string &path, size_t maxBytes, bool &cut)
{
    cut = false;
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return bytes;
    }
    char buffer[65536];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const size_t room = maxBytes - bytes.size();
        if (static_cast<size_t>(n) > room) {
            bytes.append(buffer, room);
            cut = true;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

bool HasLineBreakOrZero(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

// ---- IniDocument ----------------------------------------------------------

IniDocument::IniDocument(std::string_view bytes)
{
    size_t pos = 0;
    while (pos < bytes.size()) {
        Line line;
        const size_t newline = bytes.find('\n', pos);
        if (newline == std::string_view::npos) {
            line.text = std::string(bytes.substr(pos));
            pos = bytes.size();
        } else {
            size_t textEnd = newline;
            if (textEnd > pos && bytes[textEnd - 1] == '\r')
                --textEnd;
            line.text = std::string(bytes.substr(pos, textEnd - pos));
            line.end = std::string(bytes.substr(textEnd, newline + 1 - textEnd));
            pos = newline + 1;
        }
        Classify(line, m_lines.empty());
        m_lines.push_back(std::move(line));
    }
}

void IniDocument::Classify(Line &line, bool firstLine)
{
    std::string_view text = line.text;
    size_t offset = 0;
    if (firstLine && util::StartsWith(text, kUtf8Bom))
        offset = kUtf8Bom.size();
    const std::string_view trimmed = TrimBlanks(text.substr(offset));
    line.kind = Kind::Other;
    line.name.clear();
    if (trimmed.empty() || trimmed.front() == ';')
        return;
    if (trimmed.front() == '[') {
        std::string_view name = trimmed.substr(1);
        const size_t close = name.find(']');
        if (close != std::string_view::npos)
            name = name.substr(0, close);
        line.kind = Kind::Section;
        line.name = std::string(TrimBlanks(name));
        return;
    }
    const size_t equals = text.find('=', offset);
    if (equals == std::string_view::npos)
        return;
    const std::string_view name = TrimBlanks(text.substr(offset, equals - offset));
    if (name.empty())
        return;
    line.kind = Kind::Key;
    line.name = std::string(name);
    size_t valueStart = equals + 1;
    while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t'))
        ++valueStart;
    line.valueStart = valueStart;
}

std::optional<size_t> IniDocument::FindSection(std::string_view section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && EqualsNoCase(m_lines[i].name, section))
            return i;
    return std::nullopt;
}

size_t IniDocument::SectionEnd(size_t header) const
{
    size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
        ++i;
    return i;
}

std::optional<size_t> IniDocument::FindKey(size_t header, std::string_view key) const
{
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Kind::Key && EqualsNoCase(m_lines[i].name, key))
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
    const Line &line = m_lines[*index];
    std::string_view value = TrimBlanks(std::string_view(line.text).substr(line.valueStart));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

TStringList IniDocument::KeyNames(std::string_view section) const
{
    TStringList names;
    const auto header = FindSection(section);
    if (!header)
        return names;
    const size_t end = SectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i)
        if (m_lines[i].kind == Kind::Key)
            names.push_back(m_lines[i].name);
    return names;
}

std::string IniDocument::LineEnd() const
{
    for (const Line &line : m_lines)
        if (!line.end.empty())
            return line.end;
    return "\r\n"; // the builder writes Windows line ends
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    const auto header = FindSection(section);
    if (header) {
        if (const auto index = FindKey(*header, key)) {
            Line &line = m_lines[*index];
            line.text = line.text.substr(0, line.valueStart) + std::string(value);
            return;
        }
    }

    const std::string end = LineEnd();
    auto insertLine = [&](size_t at, std::string text) {
        if (at > 0 && m_lines[at - 1].end.empty())
            m_lines[at - 1].end = end;
        Line line;
        line.text = std::move(text);
        line.end = end;
        Classify(line, at == 0);
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    };
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    if (header) {
        // After the section's last line that is not blank.
        size_t at = SectionEnd(*header);
        while (at > *header + 1 && TrimBlanks(m_lines[at - 1].text).empty())
            --at;
        insertLine(at, keyLine);
        return;
    }

    if (!m_lines.empty() && !TrimBlanks(m_lines.back().text).empty())
        insertLine(m_lines.size(), "");
    insertLine(m_lines.size(), "[" + std::string(section) + "]");
    insertLine(m_lines.size(), keyLine);
}

std::string IniDocument::Bytes() const
{
    std::string bytes;
    for (const Line &line : m_lines) {
        bytes += line.text;
        bytes += line.end;
    }
    return bytes;
}

// ---- IniFile --------------------------------------------------------------

IniFile::IniFile(std::string path)
    : m_path(std::move(path))
{
}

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
    return stamp;
}

const IniDocument &IniFile::Document() const
{
    // Pending writes are based on what was read; they are not thrown away.
    if (m_dirty)
        return m_document;
    const Stamp stamp = CurrentStamp();
    if (!m_loaded || !(stamp == m_stamp)) {
        m_document = IniDocument(stamp.exists ? ReadFileBytes(m_path, kMaxFileBytes, m_cut) : std::string());
        m_stamp = stamp;
        m_loaded = true;
    }
    return m_document;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    const auto value = Document().Value(section, key);
    return util::CutUtf8(value ? *value : fallback, kValueBytes - 1);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const
{
    return util::StrToIntDef(ReadString(section, key, ""), fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const
{
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

TStringList IniFile::ReadSection(std::string_view section) const
{
    TStringList names;
    size_t used = 1; // the closing zero byte
    for (std::string &name : Document().KeyNames(section)) {
        used += name.size() + 1;
        if (used > kSectionListingBytes)
            break;
        names.push_back(std::move(name));
    }
    return names;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    if (HasLineBreakOrZero(section) || HasLineBreakOrZero(key) || HasLineBreakOrZero(value)
        || section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos
        || TrimBlanks(key).empty())
        throw std::invalid_argument("cannot write key \"" + std::string(key) + "\" to section \""
                                    + std::string(section) + "\" of " + m_path);
    Document();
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
    if (!m_dirty)
        return;
    if (m_cut)
        throw util::FileWriteError(m_path + ": the file is larger than "
                                   + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MB");
    util::WriteFileAtomically(m_path, m_document.Bytes());
    m_dirty = false;
    m_stamp = CurrentStamp();
}

} // namespace ini
