/*
 * Replaces a file's contents with no half-written state. Links are resolved first, so the link
 * stays and its target is replaced. The old file's mode, or the umask default for a new file, is
 * applied to a hidden temporary beside the target. The bytes are written and synced, and the
 * temporary is renamed over the target. Every failure after the temporary exists removes it and
 * throws FileWriteError naming the caller's path.
 */
#include "AtomicFile.h"
#include "util/PathUtils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace util {

namespace {

// The message uses the path the caller passed, not the resolved target.
[[noreturn]] void Fail(const std::string &path, int error)
{
    throw FileWriteError(path + ": " + std::strerror(error));
}

// The umask can only be read by setting it, so it is set to 0 and put back at once. With umask
// 022, 0666 & ~022 gives 0644.
mode_t DefaultFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string ResolveLinks(const std::string &path)
{
    fs::path current(path);
    // At most 40 links are followed. A link that cannot be read or a longer chain stops at the
    // current path.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error)) || error)
            break;
        fs::path target = fs::read_symlink(current, error);
        if (error)
            break;
        // A relative target counts from the link's folder: "/a/l" pointing to "b" gives "/a/b".
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.string();
}

void WriteFileAtomically(const std::string &path, const std::string &bytes)
{
    const std::string target = ResolveLinks(path);

    mode_t mode = DefaultFileMode();
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            Fail(path, EISDIR);
        // A rename needs only write access to the folder, so a read-only file would be replaced
        // without this check.
        if (access(target.c_str(), W_OK) != 0)
            Fail(path, errno);
        // 07777 keeps setuid, setgid and sticky bits along with the permissions.
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        Fail(path, errno);
    }

    const std::string folder = util::FolderOf(target);
    // The temporary sits in the target's folder because rename is atomic only within one
    // filesystem. The leading dot hides it, and mkostemp replaces the six X's.
    std::string temp = folder + "/." + fs::path(target).filename().string() + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        Fail(path, errno);

    auto abandon = [&](int error) {
        close(fd);
        unlink(temp.c_str());
        Fail(path, error);
    };

    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        // A short write advances the offset and the loop writes the rest.
        written += static_cast<size_t>(n);
    }
    // mkostemp creates the file with mode 0600, so the intended mode is set explicitly.
    if (fchmod(fd, mode) != 0)
        abandon(errno);
    if (exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
        // Keeps the owner when we may (we run as root); otherwise the file
        // becomes ours, as any editor's save would make it.
        [[maybe_unused]] int ignored = fchown(fd, old.st_uid, old.st_gid);
    }
    if (fsync(fd) != 0)
        abandon(errno);
    // After a failed close the descriptor is already released, so abandon, which would close it
    // again, is not used.
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        Fail(path, error);
    }
    // Readers see either the whole old file or the whole new one.
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        Fail(path, error);
    }
    // Makes the rename itself durable; a failure here changes nothing for
    // the reader.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

} // namespace util
