// The rules of making a saver of one's own, free of Qt: what a name and a
// web address must be, the settings text of a new saver, the content
// sections of an existing one rewritten with every other byte kept, and the
// autostart entry that runs the saver's idle watcher.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace maker {

// One line of a content list: the item as the user gave it, and its switch.
struct ContentItem {
    std::string text;
    bool on = true;
    bool operator==(const ContentItem &) const = default;
};
using ContentList = std::vector<ContentItem>;

// The longest saver name, in bytes: it names a folder and a file beside it.
constexpr size_t kMaxNameBytes = 100;

// Why name cannot name a saver (its folder and its program), or empty.
std::string NameProblem(std::string_view name);
// Why address is no web address the show can ask for (http or https with a
// host), or empty.
std::string AddressProblem(std::string_view address);
// Why path names no file the show could read, or empty.
std::string ReadableFileProblem(const std::string &path);
// Why no saver can be written into folder (made when missing), or empty.
std::string WritableFolderProblem(const std::string &folder);

// The settings file's key for an item, and the item a key stands for: a key
// cannot hold "=", so the builder writes it as "**".
std::string ItemKey(std::string_view item);
std::string ItemFromKey(std::string_view key);

// The address the show goes to for a page item of the saver in saverFolder
// (ending with "/"), whose zoom the item's zoom is: a web address as it is,
// a local page by its path (in the saver's folder when relative). Empty for
// an item that has no zoom of its own: a folder of shortcuts (ending with
// "/"), whose shortcuts' pages each have their own.
std::string ZoomedAddressOfItem(const std::string &item, const std::string &saverFolder);

// The window's two lists: Pages is the settings file's [Web], Music its [Music].
enum class ListKind { Pages, Music };

// Why item cannot be one key of the settings file that reads back as the
// same item (a line break or other control character, "**", blanks around
// it), or empty. The message names the item.
std::string ItemProblem(std::string_view item);
// How many of list's first items the show reads: a section's key names
// may take IniFile::kSectionListingBytes in all.
size_t ItemsTheShowReads(const ContentList &list);
// Why list cannot be written so that the show reads it back the same, or
// empty: an item the file cannot hold, more items than the show reads (how
// many it reads, and what to do instead), or one item twice (letter case
// aside) with different switches, where the show takes the first one's.
std::string ListProblem(ListKind kind, const ContentList &list);
// Why the settings text would not give the show these lists back as they
// are, or empty: a last check of what is about to be written.
std::string ReadBackProblem(std::string_view text, const ContentList &web, const ContentList &music);
// The list in section of the settings text, as the show reads it (each
// item decoded, its switch the value of the first key of its name) but
// as far as listingBytes of key names reach; every item with SIZE_MAX.
ContentList ReadContentList(std::string_view text, std::string_view section, size_t listingBytes = SIZE_MAX);

// The settings file of a new saver: [Set] with its name and the demo
// saver's settings, [Caption], then the music and the pages; CR LF line
// ends, as the builder writes them.
std::string NewSaverSettings(std::string_view name, const ContentList &web, const ContentList &music);

// text with the first [Web] and [Music] sections' items replaced by these
// lists (sections missing are added at the end). Every byte outside those
// sections' item lines stays as it was: the other sections, comments and
// blank lines, the section lines themselves, the file's line ends.
std::string ReplaceContentSections(std::string_view text, const ContentList &web, const ContentList &music);

// text as the value of a desktop entry's string key: "\\" for '\', "\\n",
// "\\t" and "\\r" for a line break, tab and carriage return, "\\s" for a
// blank first (which a reader would drop).
std::string DesktopStringValue(std::string_view text);
// path as one argument of a desktop entry's Exec key: in double quotes, with
// '"', '`', '$' and '\' escaped by a backslash (as desktop entries quote
// their arguments), '%' doubled, and that text escaped once more as the
// value of a string key (DesktopStringValue).
std::string DesktopExecArgument(std::string_view path);

// The value of the autostart entry's Exec key that runs program's idle
// watcher: program as DesktopExecArgument gives it and "--idle", after
// "env " where program's path holds a "%" (GLib refuses an entry whose
// first argument holds the "%%" that stands for it).
std::string AutostartExec(std::string_view program);

// The key that marks an autostart entry as one this program wrote.
constexpr std::string_view kMadeByKey = "X-Websaver-Made-By";

// The user's autostart entry that runs program's idle watcher: the keys of
// the package's own entry, which it overrides, and kMadeByKey. Turned off,
// it has "Hidden=true" as well: then neither it nor the package's entry
// runs for this user.
std::string AutostartEntry(std::string_view saverName, std::string_view program, bool on = true);
// True when entry is one this program wrote (it has kMadeByKey).
bool IsOwnAutostartEntry(std::string_view entry);
// True when entry is turned off ("Hidden=true").
bool IsHiddenAutostartEntry(std::string_view entry);

// The line of ~/.xscreensaver's programs: list that runs the saver: its
// name in double quotes, then the command that xscreensaver gives /bin/sh,
// the program's exact path and "--root". The line holds no backslash and
// no blank inside quotes, so that it stays whole when xscreensaver's
// settings program writes the file again (it writes the list without its
// escapes and wraps long lines at blanks, quoted or not): the path is in
// single quotes, with a blank in it made by printf, a '\' or a tab by awk,
// and a ' standing in double quotes; in the name, '"' becomes '\'' and '\'
// becomes '/'. A command whose first word holds "=" starts with
// "nice -n 0", as xscreensaver would take that word for a variable.
std::string XScreensaverLine(std::string_view saverName, std::string_view program);

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// home + "/.local/share"; empty without either.
std::string UserDataHome(const char *dataHome, const char *home);

} // namespace maker
