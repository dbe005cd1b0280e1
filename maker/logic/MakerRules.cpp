/*
 * Checks what the saver maker takes in (a saver's name, web addresses, files, folders and list
 * items) and makes the text it writes out: a new saver's settings file, or an existing one with
 * its [Web] and [Music] sections replaced; an autostart desktop entry; and an xscreensaver program
 * line. ItemKey and ItemFromKey are the pair every list item passes through, so ItemProblem and
 * ListProblem refuse what would not survive that round trip or the engine's listing limit.
 * ReadContentList reads lists back through the same INI engine as the show, which lets ListProblem
 * and ReadBackProblem compare what was meant with what would be read. The only shared state is the
 * constant table of default settings.
 */
#include "maker/logic/MakerRules.h"

#include "core/IniFile.h"
#include "core/SaverName.h"
#include "util/TextUtils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace maker {

namespace {

// The demo saver's settings, which every new saver starts from: the user
// changes them in the settings dialog (/c) afterwards.
constexpr std::pair<std::string_view, std::string_view> kDefaultSettings[] = {
    {"PlayMusic", "1"},        {"RandomMusic", "0"},   {"LoopMusic", "1"},        {"WebRandom", "0"},
    {"WebImage", "1"},         {"WebSound", "1"},      {"WebVideo", "1"},         {"WebScript", "1"},
    {"WebActiveX", "1"},       {"WebOffline", "0"},    {"WebHideScrollBar", "1"}, {"WebFlatBorder", "1"},
    {"WebStopPopup", "1"},     {"WebInterval", "12"},  {"WebMaxInterval", "20"},  {"WebShowStatus", "0"},
    {"MouseMove", "1"},        {"MousePress", "1"},    {"KeyboardPress", "1"},    {"ShowCursor", "0"},
    {"OnlyEscKeyExit", "0"},   {"MediaPlayerMp3", "0"},
};

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The end of the line that starts at start, after its line end.
size_t LineAfter(std::string_view text, size_t start)
{
    size_t pos = start;
    while (pos < text.size() && !IsLineEnd(text[pos]))
        ++pos;
    // A line may end in CR, LF or CR LF, each counted as one end: for "a\r\nb" from 0 this gives
    // 3, for "a\nb" 2, for "a\rb" 2; with no end left it gives text.size().
    if (pos < text.size() && text[pos] == '\r')
        ++pos;
    else if (pos < text.size())
        return pos + 1; // LF
    if (pos < text.size() && text[pos] == '\n')
        ++pos; // CR LF
    return pos;
}

// The line at start without its line end; empty when start is already at one.
std::string_view LineText(std::string_view text, size_t start)
{
    size_t end = start;
    while (end < text.size() && !IsLineEnd(text[end]))
        ++end;
    return text.substr(start, end - start);
}

// Each item as one "key=1" or "key=0" line in list order, lineEnd after each; an empty list gives
// "". The item "a=b", on, gives "a**b=1" and then lineEnd.
std::string ItemLines(const ContentList &items, const std::string &lineEnd)
{
    std::string lines;
    for (const ContentItem &item : items)
        lines += ItemKey(item.text) + (item.on ? "=1" : "=0") + lineEnd;
    return lines;
}

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// text for a message: its control characters as C escapes, so that a line
// break in a file name shows where it is.
std::string Shown(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (byte < 0x20 || byte == 0x7f)
            shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
        else
            shown += c;
    }
    return shown;
}

} // namespace

// The checks run in order and the first that fails gives the message; an empty string means the
// name is taken.
std::string NameProblem(std::string_view name)
{
    if (name.empty())
        return "The saver needs a name.";
    // The limit counts bytes, not characters, so a name of many-byte UTF-8 letters reaches it
    // sooner.
    if (name.size() > kMaxNameBytes)
        return "The name is too long: at most " + std::to_string(kMaxNameBytes) + " bytes.";
    if (name.find('/') != std::string_view::npos)
        return "The name cannot hold \"/\": it names a folder and a file.";
    if (name.front() == '.')
        return "The name cannot begin with \".\": the saver's folder would be hidden.";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return "The name cannot hold control characters (tabs, line breaks).";
    }
    if (util::TrimBlanks(name) != name)
        return "The name cannot begin or end with a blank.";
    // The program is named after the saver, and a program's ".scr" or
    // ".exe" is no part of its saver's name.
    if (SaverNameOf(name) != name)
        return "The name cannot end with \".scr\" or \".exe\": the saver's program would lose it.";
    return {};
}

// Empty when the address is taken, else why not.
std::string AddressProblem(std::string_view address)
{
    const std::string lower = util::AsciiLower(address);
    std::string_view rest;
    // The scheme is matched on a lowered copy, but rest is cut from address itself, so the host
    // keeps its letter case.
    if (util::StartsWith(lower, "http://"))
        rest = address.substr(7);
    else if (util::StartsWith(lower, "https://"))
        rest = address.substr(8);
    else
        return "Not a web address: it must begin with http:// or https://.";
    // The whole address is checked, scheme included; a byte of 0x20 or below also catches the
    // space.
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return "A web address cannot hold blanks or control characters.";
    }
    const size_t hostEnd = rest.find_first_of("/?#");
    std::string_view host = rest.substr(0, hostEnd);
    const size_t at = host.rfind('@');
    if (at != std::string_view::npos)
        host = host.substr(at + 1);
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        // close == 1 is "[]", brackets with nothing in them.
        if (close == std::string_view::npos || close == 1)
            return "The web address has no host.";
        host = host.substr(1, close - 1);
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view port = host.substr(colon + 1);
            for (const char c : port) {
                if (c < '0' || c > '9')
                    return "The web address has a port that is no number.";
            }
            host = host.substr(0, colon);
        }
    }
    if (host.empty())
        return "The web address has no host.";
    return {};
}

std::string ReadableFileProblem(const std::string &path)
{
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return "The file does not exist: " + path;
    if (!S_ISREG(info.st_mode))
        return "Not a file: " + path;
    // The file is opened and closed at once only to learn whether it can be read; errno from the
    // failed open gives the reason shown.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "The file cannot be read: " + path + " (" + SystemReason(errno) + ")";
    close(fd);
    return {};
}

std::string WritableFolderProblem(const std::string &folder)
{
    // The nearest folder that exists decides: the rest is made in it.
    std::string existing = folder;
    struct stat info {};
    // Drops the last part until stat finds something: with only /home/u there,
    // "/home/u/.local/share/x" comes down to "/home/u"; a relative path with nothing there comes
    // down to "" and is refused.
    while (!existing.empty() && stat(existing.c_str(), &info) != 0) {
        const size_t slash = existing.find_last_of('/');
        existing = slash == std::string::npos || slash == 0 ? std::string(slash == 0 ? "/" : "")
                                                            : existing.substr(0, slash);
    }
    if (existing.empty())
        return "There is no folder to write the saver into: " + folder;
    if (!S_ISDIR(info.st_mode))
        return "Not a folder: " + existing;
    // Writing and searching are both asked of the folder, since the folders below it are made and
    // entered.
    if (access(existing.c_str(), W_OK | X_OK) != 0)
        return "The folder cannot be written: " + existing + " (" + SystemReason(errno) + ")";
    return {};
}

// A key ends at "=", so each "=" in an item is written as "**" and read back by ItemFromKey; an
// item the round trip changes is refused by ItemProblem.
std::string ItemKey(std::string_view item)
{
    return util::ReplaceAll(item, "=", "**");
}

std::string ItemFromKey(std::string_view key)
{
    return util::ReplaceAll(key, "**", "=");
}

// Three cases: text with "://" is its own address, text ending in "/" is a folder and has none, a
// path starting with "/" stands as it is. saverFolder is joined as it is, with no "/" put between.
std::string ZoomedAddressOfItem(const std::string &item, const std::string &saverFolder)
{
    if (item.empty())
        return {};
    if (item.find("://") != std::string::npos)
        return item;
    if (item.back() == '/')
        return {};
    return item.front() == '/' ? item : saverFolder + item;
}

std::string ItemProblem(std::string_view item)
{
    if (item.empty())
        return "An item cannot be empty.";
    for (const char c : item) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return "The settings file cannot hold a line break or other control character in an item; rename it: "
                   + Shown(item);
    }
    if (ItemFromKey(ItemKey(item)) != item)
        return "The settings file cannot hold \"**\" in an item, nor \"*\" before \"=\": it writes each \"=\" "
               "as \"**\", so they would read back as \"=\": "
               + Shown(item);
    if (util::TrimBlanks(item) != item)
        return "The settings file cannot hold an item that begins or ends with a blank: \"" + Shown(item) + "\"";
    // Checked on the key as written, since a line starting with "[" reads as a section and one
    // starting with ";" as a comment in INI.
    const std::string key = ItemKey(item);
    if (key.front() == '[' || key.front() == ';')
        return "The settings file cannot hold an item that begins with \"[\" or \";\": " + Shown(item);
    return {};
}

size_t ItemsTheShowReads(const ContentList &list)
{
    // Read as the show reads it, so that this count and the show's read
    // cannot differ.
    return ini::IniDocument("[x]\r\n" + ItemLines(list, "\r\n"))
        .KeyNames("x", ini::IniFile::kSectionListingBytes)
        .size();
}

// Three checks in turn: each item alone, the list's length, then whether the list reads back item
// by item with its switches.
std::string ListProblem(ListKind kind, const ContentList &list)
{
    const std::string name = kind == ListKind::Pages ? "Pages" : "Music";
    for (const ContentItem &item : list) {
        if (std::string problem = ItemProblem(item.text); !problem.empty())
            return problem;
    }
    if (const size_t read = ItemsTheShowReads(list); read < list.size()) {
        std::string instead =
            kind == ListKind::Pages
                ? "Remove some, or keep the web addresses as Internet shortcut files (*.url) in a folder and add "
                  "the folder with \"Add folder of shortcuts\": a folder is one item however many it holds."
                : "Remove some, choose fewer with \"Add music files\", or keep the music in a folder with a "
                  "shorter path: the show plays files, not folders, so each file is one item.";
        return "The " + name + " list is too long for the show: it reads only the first " + std::to_string(read)
               + " of these " + std::to_string(list.size()) + " items (their names may take "
               + std::to_string(ini::IniFile::kSectionListingBytes) + " bytes in all). " + instead;
    }
    // The show takes an item's switch from the first key of its name.
    const ContentList read = ReadContentList("[x]\r\n" + ItemLines(list, "\r\n"), "x");
    for (size_t i = 0; i < list.size(); ++i) {
        if (i < read.size() && read[i] == list[i])
            continue;
        // The first item that does not read back is checked against each earlier one, letter case
        // aside, to tell a repeated item from any other loss.
        for (size_t j = 0; j < i; ++j) {
            if (util::EqualsNoCase(ItemKey(list[j].text), ItemKey(list[i].text)))
                return "\"" + Shown(list[i].text) + "\" is in the " + name
                       + " list twice (letter case aside), on and off: the show would take the first one's switch "
                         "for both. Remove one.";
        }
        return "The settings file would not read back this item as it is: " + Shown(list[i].text);
    }
    return {};
}

// Unlike ListProblem this reads the whole text to be written, so it also covers lists set into an
// existing file by ReplaceContentSections.
std::string ReadBackProblem(std::string_view text, const ContentList &web, const ContentList &music)
{
    for (const auto &[section, list] : {std::pair{"Web", &web}, std::pair{"Music", &music}}) {
        if (ReadContentList(text, section, ini::IniFile::kSectionListingBytes) != *list)
            return std::string("The settings file would not give the show the list of [") + section
                   + "] back as it is; nothing was written.";
    }
    return {};
}

ContentList ReadContentList(std::string_view text, std::string_view section, size_t listingBytes)
{
    ContentList list;
    // A value is read as far as the show reads a text.
    for (const auto &[key, value] : ini::IniDocument(std::string(text)).KeyValues(section, listingBytes))
        list.push_back({ItemFromKey(key),
                        util::StrToIntDef(util::CutUtf8(value, ini::IniFile::kValueBytes - 1), 1) != 0});
    return list;
}

std::string NewSaverSettings(std::string_view name, const ContentList &web, const ContentList &music)
{
    // Through the INI engine, which writes keys as the program reads them;
    // the first line gives the file its line ends.
    ini::IniDocument document("[Set]\r\n");
    // [Set] is written first with ScrName, then the defaults in table order, then [Caption];
    // [Music] and [Web] follow as lines.
    document.SetValue("Set", "ScrName", name);
    for (const auto &[key, value] : kDefaultSettings)
        document.SetValue("Set", key, value);
    document.SetValue("Caption", "ForceHide", "0");
    std::string text = document.Bytes();
    // The lists are written as lines: the engine cannot keep two items whose
    // names differ only in case apart, and the program reads them in order.
    text += "\r\n[Music]\r\n" + ItemLines(music, "\r\n");
    text += "\r\n[Web]\r\n" + ItemLines(web, "\r\n");
    return text;
}

// Each line of text is kept byte for byte, except in the first [Web] and first [Music] section:
// their key lines are dropped and the list's lines are put at the first key, else before the first
// blank line, else at the section's end. Sections that are not there are added at the end, Music
// before Web. For "[Web]\r\nold=1\r\n\r\n[Set]\r\n" with web {a, on}, the result begins
// "[Web]\r\na=1\r\n\r\n[Set]\r\n".
std::string ReplaceContentSections(std::string_view text, const ContentList &web, const ContentList &music)
{
    const std::string lineEnd = ini::LineEndOf(text);
    std::string result;
    result.reserve(text.size());
    bool webDone = false;
    bool musicDone = false;
    const ContentList *replacing = nullptr; // the list of the section being read
    bool written = false;                   // its items are in the result
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t next = LineAfter(text, pos);
        const std::string_view line = LineText(text, pos);
        // Each line read as the program reads it.
        const ini::LineMeaning meaning = ini::MeaningOfLine(line, pos == 0);
        if (meaning.kind == ini::LineMeaning::Kind::Section) {
            const std::string_view section = meaning.name;
            // A section with no key and no blank line gets its items just before the next section
            // line.
            if (replacing && !written)
                result += ItemLines(*replacing, lineEnd);
            replacing = nullptr;
            // The first section of a name counts, as the program reads it.
            if (!webDone && util::EqualsNoCase(section, "Web")) {
                replacing = &web;
                webDone = true;
            } else if (!musicDone && util::EqualsNoCase(section, "Music")) {
                replacing = &music;
                musicDone = true;
            }
            written = false;
            result.append(text.substr(pos, next - pos));
            // next equal to the line's own end means no line end followed, so one is added and the
            // items start on a line of their own.
            if (replacing && next == pos + line.size())
                result += lineEnd; // a section line last in the file, without its end
        } else if (replacing && meaning.kind == ini::LineMeaning::Kind::Key) {
            // A key line met after the items are written is dropped, even one after a blank line
            // in the same section.
            if (!written)
                result += ItemLines(*replacing, lineEnd);
            written = true;
        } else {
            // Comments and other lines that are no keys stay where they are.
            if (replacing && !written && util::TrimBlanks(line).empty()) {
                // Items go before the blank lines that part the section from the next.
                result += ItemLines(*replacing, lineEnd);
                written = true;
            }
            result.append(text.substr(pos, next - pos));
        }
        pos = next;
    }
    // The replaced section ran to the end of the text.
    if (replacing && !written) {
        if (!result.empty() && !IsLineEnd(result.back()))
            result += lineEnd;
        result += ItemLines(*replacing, lineEnd);
    }
    // A section is parted from the text before it by one blank line; in empty text it comes first.
    const auto addMissing = [&](bool done, const char *name, const ContentList &list) {
        if (done)
            return;
        if (!result.empty() && !IsLineEnd(result.back()))
            result += lineEnd;
        if (!result.empty())
            result += lineEnd;
        result += std::string("[") + name + "]" + lineEnd + ItemLines(list, lineEnd);
    };
    addMissing(musicDone, "Music", music);
    addMissing(webDone, "Web", web);
    return result;
}

// Escapes a desktop entry's string value: backslash, line break, tab and CR as escapes, a blank as
// "\s" only when it would be the value's first character. "\tx" gives "\\tx".
std::string DesktopStringValue(std::string_view text)
{
    std::string value;
    for (const char c : text) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else if (c == ' ' && value.empty())
            value += "\\s";
        else
            value += c;
    }
    return value;
}

// Quoted as the Exec key asks, then "%" doubled, then the string escapes, so a backslash is
// doubled twice: /a b$c becomes "/a b\\$c".
std::string DesktopExecArgument(std::string_view path)
{
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // A "%" would start a field code; the string key's own escapes come last.
    return DesktopStringValue(util::ReplaceAll(quoted, "%", "%%"));
}

std::string AutostartExec(std::string_view program)
{
    // GLib looks for the program by the text of the first argument, its
    // "%%" not yet read as "%", and refuses the entry when it finds none:
    // such a program is started through env, which it finds.
    const bool percent = program.find('%') != std::string_view::npos;
    // For "/opt/50%/saver" this gives env "/opt/50%%/saver" --idle.
    return (percent ? "env " : "") + DesktopExecArgument(program) + " --idle";
}

std::string AutostartEntry(std::string_view saverName, std::string_view program, bool on)
{
    const std::string name(saverName);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + DesktopStringValue(name + " idle watcher") + "\n"
           "Comment=" + DesktopStringValue("Starts the " + name + " screen saver when the desktop has been idle for "
                                           "its idle time") + "\n"
           "Exec=" + AutostartExec(program) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-Phase=Applications\n" +
           (on ? "" : "Hidden=true\n") +
           std::string(kMadeByKey) + "=websaver --new\n";
}

bool IsOwnAutostartEntry(std::string_view entry)
{
    size_t pos = 0;
    while (pos < entry.size()) {
        const size_t next = LineAfter(entry, pos);
        const std::string_view line = util::TrimBlanks(LineText(entry, pos));
        // A line whose trimmed text is kMadeByKey followed, blanks aside, by "="; a longer key
        // that only begins with kMadeByKey does not match, and the value is not checked.
        if (util::StartsWith(line, kMadeByKey)
            && util::StartsWith(util::TrimBlanks(line.substr(kMadeByKey.size())), "="))
            return true;
        pos = next;
    }
    return false;
}

bool IsHiddenAutostartEntry(std::string_view entry)
{
    size_t pos = 0;
    while (pos < entry.size()) {
        const size_t next = LineAfter(entry, pos);
        const std::string_view line = LineText(entry, pos);
        const size_t equals = line.find('=');
        // A Hidden key whose value is "true", blanks aside on both sides, in any line of the
        // entry; letter case counts.
        if (equals != std::string_view::npos && util::TrimBlanks(line.substr(0, equals)) == "Hidden"
            && util::TrimBlanks(line.substr(equals + 1)) == "true")
            return true;
        pos = next;
    }
    return false;
}

std::string XScreensaverLine(std::string_view saverName, std::string_view program)
{
    // xscreensaver's name of a program ends at the next '"'.
    std::string shown;
    for (const char c : saverName)
        shown += c == '"' ? '\'' : c == '\\' ? '/' : c;
    // /bin/sh reads nothing in single quotes but the closing one: what may
    // not stand there is made outside them.
    std::string command = "'";
    for (const char c : program) {
        // A quote closes the quoted text, stands in double quotes, and opens it again.
        if (c == '\'')
            command += "'\"'\"'";
        else if (c == ' ')
            command += "'\"$(printf %1s)\"'";
        else if (c == '\\' || c == '\t')
            command += "'\"$(awk 'BEGIN{printf(\"%c\"," + std::to_string(static_cast<int>(c)) + ")}')\"'";
        else
            command += c;
    }
    command += "' --root";
    // xscreensaver puts "exec " after the words before the first blank
    // that hold "=", taking them for variables.
    if (command.substr(0, command.find(' ')).find('=') != std::string::npos)
        command = "nice -n 0 " + command;
    // The quoted name, two blanks, then the command.
    return "\"" + shown + "\"  " + command;
}

// dataHome when it is an absolute path, else home with ".local/share" added without a doubled "/"
// ("/home/u/" gives "/home/u/.local/share"), else empty when neither is absolute.
std::string UserDataHome(const char *dataHome, const char *home)
{
    if (dataHome && dataHome[0] == '/')
        return dataHome;
    if (home && home[0] == '/') {
        const std::string base(home);
        return (base.back() == '/' ? base : base + "/") + ".local/share";
    }
    return {};
}

} // namespace maker
