/*
 * Opens a chain of folders that belong to the user. OpenOwnFolders opens the home folder,
 * following links, and checks its owner. It then walks each step with OpenOwnStep, which opens the
 * name relative to the previous handle without following links. Checked then confirms the owner
 * and sets the mode to 0700. Each step closes the handle before it, so at most one handle stays
 * open. On success the caller owns the returned fd; on failure the fd is -1, with a status and the
 * path of the step that failed.
 */
#include "OwnFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

namespace {

// The user's own and private: a folder of another user is refused, one of
// the user's with looser rights is tightened.
TOwnFolder Checked(int fd, const std::string &path)
{
    // fstat on the open handle checks the folder actually opened, not whatever the name points to
    // later.
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        return {-1, TFolderStatus::Failed, path};
    }
    if (status.st_uid != geteuid()) {
        close(fd);
        return {-1, TFolderStatus::NotOwn, path};
    }
    // Any mode other than exactly 0700 is reset, so 0755 and 0500 both become 0700.
    if ((status.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        close(fd);
        return {-1, TFolderStatus::Failed, path};
    }
    return {fd, TFolderStatus::Opened, path};
}

} // namespace

TOwnFolder OpenOwnStep(int parentFd, const std::string &parentPath, const std::string &name, bool make)
{
    const std::string path = parentPath + "/" + name;
    // Each step is a single name inside its parent, so it cannot climb out or skip levels.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {-1, TFolderStatus::Failed, path};
    // The result is ignored: EEXIST is expected, and real failures show up at openat.
    if (make)
        mkdirat(parentFd, name.c_str(), 0700);
    // O_NOFOLLOW makes a link at this name fail to open instead of being entered.
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // After a failed open, lstat sorts the cause. Missing applies only when the open gave
        // ENOENT and lstat finds nothing. Then come link, another user's entry, and Failed for
        // anything else, such as a plain file.
        struct stat entry {};
        if (fstatat(parentFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return {-1, error == ENOENT ? TFolderStatus::Missing : TFolderStatus::Failed, path};
        if (S_ISLNK(entry.st_mode))
            return {-1, TFolderStatus::Link, path};
        if (entry.st_uid != geteuid())
            return {-1, TFolderStatus::NotOwn, path};
        return {-1, TFolderStatus::Failed, path};
    }
    return Checked(fd, path);
}

TOwnFolder OpenOwnFolders(const std::string &home, const std::vector<std::string> &steps, bool make)
{
    if (home.empty())
        return {-1, TFolderStatus::Failed, home};
    if (make) {
        // Each missing folder of the home's path, as mkdir -p; the user's
        // own home may lie behind links the user made.
        for (size_t slash = home.find('/', 1); slash != std::string::npos; slash = home.find('/', slash + 1))
            mkdir(home.substr(0, slash).c_str(), 0777);
        mkdir(home.c_str(), 0777);
    }
    int folder = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return {-1, errno == ENOENT ? TFolderStatus::Missing : TFolderStatus::Failed, home};
    struct stat status {};
    // A failed fstat is reported as NotOwn too.
    if (fstat(folder, &status) != 0 || status.st_uid != geteuid()) {
        close(folder);
        return {-1, TFolderStatus::NotOwn, home};
    }
    std::string path = home;
    for (const std::string &step : steps) {
        TOwnFolder next = OpenOwnStep(folder, path, step, make);
        // The parent handle is closed whether or not the step opened.
        close(folder);
        if (next.fd < 0)
            return next;
        folder = next.fd;
        path = next.path;
    }
    return {folder, TFolderStatus::Opened, path};
}

std::string FolderStatusText(TFolderStatus status)
{
    switch (status) {
    case TFolderStatus::Opened:
        return std::string();
    case TFolderStatus::Link:
        return "is a link, not the user's own folder";
    case TFolderStatus::NotOwn:
        return "is not the user's own folder";
    case TFolderStatus::Missing:
        return "is missing";
    case TFolderStatus::Failed:
        break;
    }
    // Failed, and any value the switch does not list, gets this text.
    return "cannot be opened as a folder of the user's";
}

} // namespace util
