// What a local page may read: the files of its own folder and the folders
// below it, never a hidden one, and nothing of a folder that holds other
// people's or the user's other files (the top folder, a shared temporary
// folder, a home folder or a folder of homes), where the page reads only
// itself, nor of such a folder reached from the page's folder under another
// name (a bind mount). Folders are told by what they are (device and inode),
// not by their paths. The folder is pinned when the page is shown, and files are opened
// beneath it in one step, so that neither a link switched between a check
// and the open nor the folder itself swapped for a link while the page
// shows can lead outside. Standard C++ and Linux only, so that every rule is
// tested by a table of cases without the engine.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace browser {

// A folder by what it is, whatever path reaches it.
struct TFolderId {
    dev_t device = 0;
    ino_t inode = 0;
};

// The files a page being shown may read.
struct TPageGrant {
    std::string folder;   // the page's folder, a full path ending with "/"
    std::string pageName; // the page's own file name in it
    bool onlyThePage = false;
    // The folder as it was when the page was shown, open until the last
    // copy of the grant goes; empty when it could not be opened.
    std::shared_ptr<const int> folderFd;
    // The folders no page may read from (the home, the folders of homes,
    // the top folder), for the folders below the page's.
    std::vector<TFolderId> sharedFolders;
};

// The grant of the page at pagePath, a full path with its links followed,
// with its folder pinned; a path that passes through a link by now (the
// folder swapped since) grants nothing. home: the user's home folder, as
// given (it may be reached through a link). The page's folder is compared
// with the shared folders by device and inode, so that a bind mount of one
// is the folder itself.
TPageGrant GrantForPage(const std::string &pagePath, const std::string &home);

// The path inside grant.folder that addressPath (the percent-encoded path of
// an address, "/" first) names, or nothing when the grant does not cover it:
// a hidden name (beginning with "."), "..", a NUL byte, a folder rather than
// a file, or, for onlyThePage, any file but the page.
std::optional<std::string> GrantedPath(const TPageGrant &grant, std::string_view addressPath);

// Opens relative (from GrantedPath) beneath the grant's pinned folder for
// reading, in one step that links cannot lead out of; only a regular file
// is kept open, only one whose real place, below the folder, has no hidden
// name and passes through no shared folder (one bind-mounted below the
// page's), and, but for the page itself, only one with no other name (a hard
// link in the folder may name a file from anywhere on the same disk).
// Returns the file descriptor, or -1 with errno set.
int OpenGranted(const TPageGrant &grant, const std::string &relative);

} // namespace browser
