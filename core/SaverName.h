// A saver's name, and the name of what the program keeps for it in the
// user's folders.
//
// A saver is the program under the saver's name: the name is the program's
// file name, and it names the settings file beside it ("<name>.002") and the
// builder's configuration file. Every store the program keeps for one saver
// in the user's folders (the pages' storage, the pages' copies, the user's
// own choices) is named by SaverStorageName, so that two savers never share
// one and no saver's takes the place of the program's own folders there.
#pragma once

#include <string>
#include <string_view>

// The saver's name for the program at programPath: the program's file name
// (the text after its last "/"; a "\" is part of the name, as Linux file
// names may hold one), less a final ".scr" or ".exe" in any case, the
// extensions the builder gives a Windows saver's program. Any other dot is
// the name's own: "News 2.0" is the saver "News 2.0". A file name that is
// nothing but the extension (".scr") keeps it, so that no name is empty.
std::string SaverNameOf(std::string_view programPath);

// The program's own entries in its folders of the user's data, cache and
// configuration ($XDG_DATA_HOME/websaver/savers holds the maker's savers).
// No saver's storage takes one of these names.
inline constexpr std::string_view kOwnFolderNames[] = {"savers"};

// The file name of saverName's stores, one the same in each of the program's
// folders (<data>/websaver/<it>/pages, <cache>/websaver/<it>/copies,
// <config>/websaver/<it>.002). Two different names never share one:
// - a name that can stand as a file name of its own is used as it is, so
//   the storage of a saver stays where it was;
// - any other name is changed into one that can, and ends with "~" and
//   sixteen hexadecimal digits drawn from the whole name: one that holds a
//   folder separator ("/", "\"), a control character or a byte that is
//   no UTF-8 text (each becomes "_": the program's Qt parts would make
//   every such byte U+FFFD),
//   one too long for a file name with ".002" (cut at a whole UTF-8
//   character), the empty name, "." and "..", the program's own folder
//   names (kOwnFolderNames), and a name that itself ends with "~" and
//   sixteen hexadecimal digits, so that no name can pass for another's
//   changed one.
std::string SaverStorageName(std::string_view saverName);
