// Path, name and file helpers. Paths use "/" between folders; when a helper
// takes the file-name part of a path it also splits at "\", so that Windows
// paths written by the saver builder still resolve by their file name.
#pragma once

#include "util/TextUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace util {

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// Fills list with the names (without folder) of the files in folder that
// match pattern ("*" and "?", letters compared without regard to case, as
// the Windows file search does), in the order of the folder listing. Hidden
// files are found; folders and subfolders never are.
void ListFolderFiles(std::string_view folder, std::string_view pattern, TStringList &list);

// 1-based position of needle in text, comparing the letters A to Z without
// regard to case; 0 when needle is empty or does not occur.
int PosNoCase(std::string_view needle, std::string_view text);

// The file-name part of path: the text after its last "/" or "\".
std::string FileNamePart(std::string_view path);

// The folder of the Linux path: the text before its last "/" ("/" for a
// file in the root), "." for a name alone.
std::string FolderOf(const std::string &path);

// The file name without folder and extension, as the builder's Windows paths
// name their files. The name is cut before the first occurrence of its
// extension text, so "My.scr Saver.scr" gives "My". A saver's name has a
// rule of its own (core/SaverName.h).
std::string FileBaseName(std::string_view path);

// The folder of the running program file, ending with "/" (split at the last
// "/" only: a "\" is part of the program's name). The program file
// is the path it was started under, not the target of a symbolic link: a
// saver is often a link to the one installed program under the saver's name.
std::string GetProgramFolder();

// The path the program was started under; set once from argv[0] at start-up.
void SetProgramFilePath(std::string_view argv0);
std::string ProgramFilePath();

int32_t RectWidth(const TRect &rect);
int32_t RectHeight(const TRect &rect);

// Linux has no shell display names: the file's own name without its folder
// when the path exists, otherwise the path unchanged.
std::string LongFileName(std::string_view path);

// True when path names a file (anything but a folder); links are followed.
bool FileExists(std::string_view path);
// True when path names a folder; links are followed.
bool FolderExists(std::string_view path);

bool IsPathSeparator(char c);

} // namespace util
