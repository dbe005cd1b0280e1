#include "LocalPages.h"

#include "util/TextUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace browser {

namespace {

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ParentOf(const std::string &folder)
{
    if (folder.size() <= 1)
        return folder;
    const size_t slash = folder.rfind('/', folder.size() - 2);
    return slash == std::string::npos ? folder : folder.substr(0, slash + 1);
}

// The folder at path, links followed, by what it is; nothing when it is not
// there or is no folder.
std::optional<TFolderId> FolderIdOf(const std::string &path)
{
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return TFolderId {info.st_dev, info.st_ino};
}

// The folders that hold more than one saver's files: the top folder, the
// user's home (as given and where its links lead) and the folders that hold
// homes (the home's own folder, both where its path says and where its links
// lead, /home and /root). Told by what they are, so that a bind mount or a
// link that reaches one under another name is the same folder.
std::vector<TFolderId> SharedFolderIds(const std::string &home)
{
    std::vector<std::string> places {"/", "/home", "/root"};
    if (!home.empty()) {
        places.push_back(home);
        places.push_back(WithSlash(home) + "..");
        places.push_back(ParentOf(WithSlash(home)));
    }
    std::vector<TFolderId> ids;
    for (const std::string &place : places) {
        if (const std::optional<TFolderId> id = FolderIdOf(place))
            ids.push_back(*id);
    }
    return ids;
}

// Whether a folder, known by its status, is one of the shared folders or a
// shared temporary folder (world-writable with the sticky bit, as /tmp,
// /var/tmp and /dev/shm are).
bool IsSharedFolder(const struct stat &info, const std::vector<TFolderId> &shared)
{
    if ((info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH))
        return true;
    return std::any_of(shared.begin(), shared.end(), [&info](const TFolderId &id) {
        return id.device == info.st_dev && id.inode == info.st_ino;
    });
}

bool IsHiddenName(std::string_view name)
{
    return !name.empty() && name.front() == '.';
}

// True when no name of relative (separated by "/") is hidden or empty.
bool HasOnlyPlainNames(std::string_view relative)
{
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view name = relative.substr(start, end - start);
        if (name.empty() || IsHiddenName(name))
            return false;
        start = end + 1;
    }
    return true;
}

// The real path of an open file, from the kernel's own record of it.
std::string RealPathOf(int fd)
{
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer, PATH_MAX);
    if (length <= 0)
        return "";
    return std::string(buffer, static_cast<size_t>(length));
}

// Whether a folder on the way from the page's folder to a file below it
// (inside: the file's real path there) is a shared folder under another
// name, as one bind-mounted below the page's folder is.
bool PassesThroughSharedFolder(int folderFd, const std::string &inside, const std::vector<TFolderId> &shared)
{
    for (size_t slash = inside.find('/'); slash != std::string::npos; slash = inside.find('/', slash + 1)) {
        struct stat info {};
        if (fstatat(folderFd, inside.substr(0, slash).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || IsSharedFolder(info, shared))
            return true;
    }
    return false;
}

// openat2 with RESOLVE_BENEATH: the kernel refuses every step out of the
// folder, by "..", an absolute link or a link that climbs out.
int OpenBeneath(int folderFd, const std::string &relative)
{
    open_how how {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS)
        return static_cast<int>(fd);
    // Kernels before 5.6: one name at a time, following no link at all.
    int current = dup(folderFd);
    size_t start = 0;
    while (current >= 0) {
        const size_t slash = relative.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string name = relative.substr(start, last ? std::string::npos : slash - start);
        const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (last ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY);
        const int next = openat(current, name.c_str(), flags);
        const int error = errno;
        close(current);
        errno = error;
        if (last || next < 0)
            return next;
        current = next;
        start = slash + 1;
    }
    return -1;
}

// Opens the folder at path, a real path, as a handle for opening beneath
// it, following no link at all: a folder swapped for a link since its path
// was made real is not taken. Kernels before 5.6 check the last name only.
int PinFolder(const std::string &path)
{
    open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS)
        return static_cast<int>(fd);
    return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

} // namespace

TPageGrant GrantForPage(const std::string &pagePath, const std::string &home)
{
    TPageGrant grant;
    const size_t slash = pagePath.rfind('/');
    if (slash == std::string::npos)
        return grant;
    grant.folder = pagePath.substr(0, slash + 1);
    grant.pageName = pagePath.substr(slash + 1);
    const int fd = PinFolder(grant.folder);
    if (fd < 0) {
        grant.onlyThePage = true; // nothing to read at all
        return grant;
    }
    grant.folderFd = std::shared_ptr<const int>(new int(fd), [](const int *pinned) {
        close(*pinned);
        delete pinned;
    });
    // Decided of the folder pinned, not of what its path names now.
    grant.sharedFolders = SharedFolderIds(home);
    struct stat info {};
    grant.onlyThePage = fstat(fd, &info) != 0 || IsSharedFolder(info, grant.sharedFolders);
    return grant;
}

std::optional<std::string> GrantedPath(const TPageGrant &grant, std::string_view addressPath)
{
    if (grant.folder.empty() || addressPath.empty() || addressPath.front() != '/')
        return std::nullopt;
    const std::optional<std::string> decoded = util::PercentDecoded(addressPath.substr(1));
    if (!decoded || decoded->empty())
        return std::nullopt;
    // The page itself, whatever its name: the user listed it.
    if (*decoded == grant.pageName)
        return decoded;
    if (grant.onlyThePage || !HasOnlyPlainNames(*decoded))
        return std::nullopt;
    return decoded;
}

int OpenGranted(const TPageGrant &grant, const std::string &relative)
{
    // The folder as it was when the page was shown, never what its path
    // names now: a folder swapped for a link meanwhile leads nowhere.
    if (!grant.folderFd) {
        errno = ENOENT;
        return -1;
    }
    const int fd = OpenBeneath(*grant.folderFd, relative);
    const int openError = errno;
    const std::string folderPath = RealPathOf(*grant.folderFd);
    const std::string realFolder = folderPath.empty() ? std::string() : WithSlash(folderPath);
    if (fd < 0) {
        errno = openError;
        return -1;
    }
    // What was opened, not what the name said: a regular file (a FIFO or a
    // device would hold the reader forever), whose real place below the
    // folder has no hidden name (a link inside may still point at one) and
    // passes through no shared folder (one bind-mounted there), and that
    // no other name outside may have made (a hard link); the page itself is
    // the user's own choice.
    struct stat info {};
    const std::string real = RealPathOf(fd);
    bool allowed = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !realFolder.empty()
                   && real.compare(0, realFolder.size(), realFolder) == 0;
    if (allowed) {
        const std::string inside = real.substr(realFolder.size());
        allowed = inside == grant.pageName
                      ? true
                      : !grant.onlyThePage && HasOnlyPlainNames(inside) && info.st_nlink == 1
                            && !PassesThroughSharedFolder(*grant.folderFd, inside, grant.sharedFolders);
    }
    if (!allowed) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    // Read as a file from here on, blocking as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace browser
