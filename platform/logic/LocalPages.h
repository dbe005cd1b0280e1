// What a local page may read: the files of its own folder and the folders
// below it, never a hidden one, and nothing of a folder that holds other
// people's or the user's other files (the top folder, a shared temporary
// folder, the home folder), where the page reads only itself. Files are
// opened beneath the page's folder in one step, so a link switched between
// a check and the open can never lead outside. Standard C++ and Linux only,
// so that every rule is tested by a table of cases without the engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The files a page being shown may read.
struct TPageGrant {
    std::string folder;   // the page's folder, a full path ending with "/"
    std::string pageName; // the page's own file name in it
    bool onlyThePage = false;
};

// The grant of the page at pagePath, a full path with its links followed.
// home: the user's home folder.
TPageGrant GrantForPage(const std::string &pagePath, const std::string &home);

// The path inside grant.folder that addressPath (the percent-encoded path of
// an address, "/" first) names, or nothing when the grant does not cover it:
// a hidden name (beginning with "."), "..", a NUL byte, a folder rather than
// a file, or, for onlyThePage, any file but the page.
std::optional<std::string> GrantedPath(const TPageGrant &grant, std::string_view addressPath);

// Opens relative (from GrantedPath) beneath grant.folder for reading, in one
// step that links cannot lead out of; only a regular file is kept open, and
// only one whose real place, below the folder, has no hidden name. Returns
// the file descriptor, or -1 with errno set.
int OpenGranted(const TPageGrant &grant, const std::string &relative);

} // namespace platform
