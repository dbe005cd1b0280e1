// Folders that are the user's own, opened step by step from a home folder
// and then used only through their open handles: each step is opened with
// O_NOFOLLOW | O_DIRECTORY (made 0700 where missing), must belong to the
// user, and is set to 0700 where its rights are looser. A link or another
// user's folder swapped in anywhere below the home is never entered.
#pragma once

#include <string>
#include <vector>

namespace util {

enum class TFolderStatus {
    Opened,
    Link,    // a step is a symbolic link
    NotOwn,  // a step (or the home) belongs to another user
    Missing, // a step is not there and was not to be made
    Failed,  // anything else: not a folder, no access, cannot be made
};

// An open folder, or why not. path: the folder opened, or the step that
// failed, for messages.
struct TOwnFolder {
    int fd = -1;
    TFolderStatus status = TFolderStatus::Failed;
    std::string path;
};

// The step name of parent (open at parentFd, parentPath for messages),
// made where missing if make. A name with a '/' or that is "." or ".."
// fails.
TOwnFolder OpenOwnStep(int parentFd, const std::string &parentPath, const std::string &name, bool make);

// home (made where missing; a link the user made there is followed, but the
// folder must be the user's), then each of steps below it.
TOwnFolder OpenOwnFolders(const std::string &home, const std::vector<std::string> &steps, bool make = true);

// One line's end for a refused folder: "is a link, not the user's own
// folder" and the like; empty for Opened.
std::string FolderStatusText(TFolderStatus status);

} // namespace util
