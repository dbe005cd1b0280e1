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

// The real path of path, links followed, with a "/" at the end; empty when
// it is not there.
std::string CanonicalFolder(const std::string &path)
{
    if (path.empty())
        return "";
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        return "";
    std::string folder = WithSlash(real);
    free(real);
    return folder;
}

std::string ParentOf(const std::string &folder)
{
    if (folder.size() <= 1)
        return folder;
    const size_t slash = folder.rfind('/', folder.size() - 2);
    return slash == std::string::npos ? folder : folder.substr(0, slash + 1);
}

// A folder that holds more than one saver's files: the top folder, the
// user's home (as given and where its links lead), a folder of homes (the
// home's own folder, /home, /root), and every shared temporary folder
// (world-writable with the sticky bit, as /tmp, /var/tmp and /dev/shm are).
// folder is a real path.
bool IsSharedFolder(const std::string &folder, const std::string &home)
{
    if (folder == "/")
        return true;
    for (const std::string &place : {home, std::string("/home"), std::string("/root")}) {
        if (place.empty())
            continue;
        for (const std::string &form : {WithSlash(place), CanonicalFolder(place)}) {
            if (!form.empty() && (folder == form || folder == ParentOf(form)))
                return true;
        }
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return true; // nothing can be told of it: grant nothing
    return (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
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
    const std::string pinned = RealPathOf(fd);
    grant.onlyThePage = pinned.empty() || IsSharedFolder(WithSlash(pinned), home);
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
    // folder has no hidden name (a link inside may still point at one), and
    // that no other name outside may have made (a hard link); the page
    // itself is the user's own choice.
    struct stat info {};
    const std::string real = RealPathOf(fd);
    bool allowed = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !realFolder.empty()
                   && real.compare(0, realFolder.size(), realFolder) == 0;
    if (allowed) {
        const std::string inside = real.substr(realFolder.size());
        allowed = inside == grant.pageName ? true
                                           : !grant.onlyThePage && HasOnlyPlainNames(inside) && info.st_nlink == 1;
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
