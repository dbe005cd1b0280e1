/*
 * Copies, empties, tightens and checks store folders, each step starting from an open descriptor
 * and reaching entries through the *at calls, fstatat without following links and O_NOFOLLOW, so a
 * name turned into a link is not followed. Recursive helpers in the unnamed namespace carry a
 * depth bound and are reached through thin public wrappers that start at depth 0. FolderNames
 * lists each folder from a second handle, so the caller's descriptor stays as it was. CopyTree
 * builds its copy beside the target and swaps it in; DatabaseDamaged reaches a database through
 * /proc/self/fd to run SQLite's quick check.
 */
#include "StoreTree.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace store {

namespace {

// A regular file of name in parentFd opened to read, never a FIFO's wait.
int OpenRegular(int parentFd, const std::string &name, struct stat &status)
{
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer.
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The type is checked on the opened descriptor, so it is what was opened that counts, not what
    // the name showed before; status is filled for the caller.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenFolder(int parentFd, const std::string &name)
{
    return openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool CopyFile(int from, int toFolder, const std::string &name)
{
    // O_EXCL fails on any entry already at name, so the copy never writes into an existing file or
    // through a link.
    const int to = openat(toFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0)
        return false;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        // Zero bytes ends the file, and so does an error, which marks the copy failed; EINTR is
        // retried.
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        // Short writes continue from where they stopped: 65536 read and 40000 written leaves 25536
        // written from buffer + 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = write(to, buffer + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                ok = false;
                break;
            }
            done += wrote;
        }
        if (!ok)
            break;
    }
    // A write error can show only at close, so its result counts too; a partial file stays for
    // CopyTree to remove with its building folder.
    return close(to) == 0 && ok;
}

// Copies the contents of from into the empty folder to.
bool CopyContents(int from, int to, int depth)
{
    // Bounds the recursion; anything deeper is skipped and still counts as success.
    if (depth > 32)
        return true; // deeper than any store goes: left out
    bool ok = true;
    for (const std::string &name : FolderNames(from)) {
        struct stat status {};
        // The entry may have changed or gone between listing and here; its type is read without
        // following a link.
        if (fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (S_ISREG(status.st_mode)) {
            // Reopened through OpenRegular, so a file swapped for a FIFO or link since fstatat is
            // skipped, not read.
            const int file = OpenRegular(from, name, status);
            if (file < 0)
                continue;
            ok = CopyFile(file, to, name) && ok;
            close(file);
        } else if (S_ISDIR(status.st_mode)) {
            const int folder = OpenFolder(from, name);
            if (folder < 0)
                continue;
            // An entry already at name makes mkdirat fail and so fails the whole copy.
            if (mkdirat(to, name.c_str(), 0700) == 0) {
                const int target = OpenFolder(to, name);
                ok = target >= 0 && CopyContents(folder, target, depth + 1) && ok;
                if (target >= 0)
                    close(target);
            } else {
                ok = false;
            }
            close(folder);
        }
        // Links, FIFOs, sockets, devices: not part of a page's storage.
        if (!ok)
            break;
    }
    return ok;
}

bool RemoveTreeAt(int parentFd, const std::string &name, int depth)
{
    // Unlinking first removes files, links, FIFOs and the like as entries themselves, and a
    // missing entry counts as gone; a folder refuses with EISDIR, or EPERM on some systems, and is
    // emptied instead.
    if (unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    const int folder = OpenFolder(parentFd, name);
    if (folder < 0)
        return false;
    // Past 64 levels nothing is removed and false is returned, the folder staying.
    bool ok = depth < 64;
    if (ok) {
        for (const std::string &entry : FolderNames(folder))
            ok = RemoveTreeAt(folder, entry, depth + 1) && ok;
    }
    close(folder);
    // The folder itself goes only once every entry below it went.
    return ok && (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool UnusablePartsBelow(int fd, int depth)
{
    // Past 16 levels the tree counts as unusable, like a damaged one.
    if (depth > 16)
        return true;
    for (const std::string &name : FolderNames(fd)) {
        struct stat status {};
        if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            const int file = OpenRegular(fd, name, status);
            // A regular file that cannot be opened to read makes the folder unusable.
            if (file < 0)
                return true;
            close(file);
        } else if (S_ISDIR(status.st_mode)) {
            const int folder = OpenFolder(fd, name);
            if (folder < 0)
                return true;
            const bool unusable = UnusablePartsBelow(folder, depth + 1);
            close(folder);
            if (unusable)
                return true;
        } else {
            // Any link, FIFO, socket or device is unusable.
            return true;
        }
    }
    return false;
}

int RemoveSpecialBelow(int fd, int depth)
{
    if (depth > 32)
        return 0; // deeper than any store goes
    int removed = 0;
    for (const std::string &name : FolderNames(fd)) {
        struct stat status {};
        // Regular files are skipped and folders walked; every other type is unlinked as an entry.
        if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(status.st_mode))
            continue;
        if (S_ISDIR(status.st_mode)) {
            const int folder = OpenFolder(fd, name);
            if (folder < 0)
                continue;
            removed += RemoveSpecialBelow(folder, depth + 1);
            close(folder);
        } else if (unlinkat(fd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

void TightenBelow(int fd, int depth)
{
    if (depth > 32)
        return;
    for (const std::string &name : FolderNames(fd)) {
        struct stat status {};
        // Entries owned by another user are left alone.
        if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != geteuid())
            continue;
        if (S_ISREG(status.st_mode)) {
            // All mode bits are compared, so 0644 and 02600 alike become 0600.
            if ((status.st_mode & 07777) != 0600)
                fchmodat(fd, name.c_str(), 0600, 0);
        } else if (S_ISDIR(status.st_mode)) {
            const int folder = OpenFolder(fd, name);
            if (folder < 0)
                continue;
            // The mode is changed through the open handle, so it lands on the folder that was
            // opened.
            if ((status.st_mode & 07777) != 0700)
                fchmod(folder, 0700);
            TightenBelow(folder, depth + 1);
            close(folder);
        }
    }
}

} // namespace

std::vector<std::string> FolderNames(int fd)
{
    std::vector<std::string> names;
    // fdopendir takes this new handle and closedir closes it, leaving the caller's fd open.
    const int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return names;
    DIR *dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return names;
    }
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool CopyTree(int fromFd, int toParentFd, const std::string &name)
{
    // Name "pages-2" in process 4321 builds in ".pages-2.new-4321"; a leftover by that name is
    // removed first.
    const std::string building = "." + name + ".new-" + std::to_string(getpid());
    RemoveTreeAt(toParentFd, building, 0);
    if (mkdirat(toParentFd, building.c_str(), 0700) != 0)
        return false;
    const int target = OpenFolder(toParentFd, building);
    bool ok = target >= 0 && CopyContents(fromFd, target, 0);
    if (target >= 0)
        close(target);
    if (ok) {
        // The copy takes the old one's place at once; the old one then goes.
        if (renameat2(toParentFd, building.c_str(), toParentFd, name.c_str(), RENAME_EXCHANGE) == 0) {
            RemoveTreeAt(toParentFd, building, 0);
            return true;
        }
        // The swap fails with ENOENT where name is not there yet, and a plain rename puts the copy
        // in place; any other error fails and leaves name untouched.
        ok = errno == ENOENT && renameat(toParentFd, building.c_str(), toParentFd, name.c_str()) == 0;
    }
    if (!ok)
        RemoveTreeAt(toParentFd, building, 0);
    return ok;
}

bool EmptyFolder(int fd)
{
    bool ok = true;
    // Every entry is tried even after one fails, so as much as possible goes.
    for (const std::string &name : FolderNames(fd))
        ok = RemoveTreeAt(fd, name, 0) && ok;
    return ok;
}

bool RemoveEntry(int parentFd, const std::string &name)
{
    return RemoveTreeAt(parentFd, name, 0);
}

void Tighten(int fd)
{
    TightenBelow(fd, 0);
}

bool HasUnusableParts(int fd)
{
    return UnusablePartsBelow(fd, 0);
}

int RemoveSpecialEntries(int fd)
{
    return RemoveSpecialBelow(fd, 0);
}

bool IsThereButNoFile(int folderFd, const std::string &name)
{
    struct stat status {};
    // A missing entry gives false; a folder, link or FIFO gives true.
    return fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode);
}

bool DatabaseDamaged(int folderFd, const std::string &name)
{
    struct stat status {};
    const int file = OpenRegular(folderFd, name, status);
    // Missing or not a regular file counts as not damaged.
    if (file < 0)
        return false;
    close(file);
    // Through the open folder, where SQLite also finds the database's
    // journal and rolls a transaction cut short back, as the engine would on
    // opening it: that is no damage. A database the engine holds is busy
    // and not judged.
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    sqlite3 *database = nullptr;
    // Read-write lets SQLite roll back a journal; without SQLITE_OPEN_CREATE nothing is made, and
    // a failed open leaves damaged false.
    int result = sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr);
    bool damaged = false;
    if (result == SQLITE_OK) {
        sqlite3_stmt *check = nullptr;
        result = sqlite3_prepare_v2(database, "PRAGMA quick_check", -1, &check, nullptr);
        if (result == SQLITE_OK) {
            result = sqlite3_step(check);
            if (result == SQLITE_ROW) {
                const auto *answer = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
                // A well database answers a single "ok"; any other first answer, or none, is
                // damage.
                damaged = !answer || std::string(answer) != "ok";
            }
            sqlite3_finalize(check);
        }
        // Masking to the low byte folds extended result codes into primary ones, so any corrupt
        // variant matches SQLITE_CORRUPT; a busy result falls through as not damaged.
        const int code = result & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            damaged = true;
    }
    // Called even when opening failed, since SQLite may still have allocated a handle.
    sqlite3_close(database);
    return damaged;
}

} // namespace store
