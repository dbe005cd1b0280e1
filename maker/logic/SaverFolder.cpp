#include "maker/logic/SaverFolder.h"

#include "maker/logic/MakerRules.h"
#include "util/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace maker {

namespace {

std::string Joined(const std::string &folder, const std::string &name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string Reason()
{
    return std::strerror(errno);
}

// What a Make names the files it writes before they take their places:
// hidden, so that no list of savers shows them, and told apart from any
// other file by the six letters or digits after the mark.
constexpr std::string_view kNewMark = ".new-";
constexpr size_t kSuffixLength = 6;
constexpr std::string_view kSuffixLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string RandomSuffix()
{
    static std::random_device source;
    std::string suffix;
    for (size_t i = 0; i < kSuffixLength; ++i)
        suffix += kSuffixLetters[source() % kSuffixLetters.size()];
    return suffix;
}

// The name before the mark when entry is "." + name + tail + kNewMark + a
// suffix, else nothing.
std::optional<std::string> NewFileOf(std::string_view entry, std::string_view tail)
{
    const size_t markLength = tail.size() + kNewMark.size() + kSuffixLength;
    if (entry.size() <= markLength + 1 || entry.front() != '.')
        return std::nullopt;
    const std::string_view mark = entry.substr(entry.size() - markLength);
    if (mark.substr(0, tail.size()) != tail || mark.substr(tail.size(), kNewMark.size()) != kNewMark
        || mark.substr(tail.size() + kNewMark.size()).find_first_not_of(kSuffixLetters) != std::string_view::npos)
        return std::nullopt;
    return std::string(entry.substr(1, entry.size() - 1 - markLength));
}

// Writes bytes to a new file name in folder, flushed to disk; a file it
// could not write whole is removed again. False with errno EEXIST when
// the name is taken.
bool WriteNewFile(int folder, const std::string &name, const std::string &bytes)
{
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    const bool whole = done == bytes.size() && fsync(fd) == 0;
    int error = errno;
    const bool closed = close(fd) == 0;
    if (whole && closed)
        return true;
    if (whole)
        error = errno;
    unlinkat(folder, name.c_str(), 0);
    errno = error == EEXIST ? EIO : error;
    return false;
}

// A new file or link in folder under a free name of the Make's own: prefix
// and a suffix. Returns the name, or empty (errno says why).
template <typename Make>
std::string MakeNew(const std::string &prefix, Make make)
{
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = prefix + RandomSuffix();
        if (make(name))
            return name;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Renames from to to in folder only where to is free; false with errno
// EEXIST where it is not.
bool RenameNoReplace(int folder, const std::string &from, const std::string &to)
{
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot tell (rename replaces an empty folder).
    struct stat info {};
    if (fstatat(folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

// How a new file took its place, and so how it is put back.
enum class Placed { Failed, Exchanged, New, Replaced };

// Puts the new file from in the place of to (in folder): the two are
// exchanged where to exists, so that the old one can come back.
Placed PutInPlace(int folder, const std::string &from, const std::string &to)
{
    struct stat info {};
    if (fstatat(folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return RenameNoReplace(folder, from, to) ? Placed::New : Placed::Failed;
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE) == 0)
        return Placed::Exchanged;
    if (errno != EINVAL && errno != ENOSYS)
        return Placed::Failed;
    // A file system that cannot exchange: the new file replaces the old.
    return renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? Placed::Replaced : Placed::Failed;
}

void PutBack(int folder, const std::string &from, const std::string &to, Placed placed)
{
    if (placed == Placed::Exchanged)
        renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE);
    else if (placed == Placed::New)
        renameat(folder, to.c_str(), folder, from.c_str());
}

// Makes hold this lock on the folder of savers, shared, while files of
// theirs have the kNewMark: a Make that has it alone knows that every such
// file there was left by a Make that did not end (killed, or its machine
// gone), and may clear them. Held through flock(2), which ends with the
// process.
class MakeLock {
public:
    explicit MakeLock(const std::string &saversFolder)
        : m_fd(open(saversFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        m_alone = flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        if (!m_alone)
            Share();
    }
    ~MakeLock()
    {
        if (m_fd >= 0)
            close(m_fd); // lets the lock go
    }
    MakeLock(const MakeLock &) = delete;
    MakeLock &operator=(const MakeLock &) = delete;

    bool Alone() const { return m_alone; }
    int Folder() const { return m_fd; }

    // From now on others may make too. A Make that holds the lock alone
    // only clears, so the wait is short; after 5 s this one goes on
    // without (a leftover cleared under it fails its Make, nothing more).
    void Share()
    {
        m_alone = false;
        for (int tries = 0; tries < 250; ++tries) {
            if (flock(m_fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK)
                return;
            usleep(20000);
        }
    }

private:
    int m_fd;
    bool m_alone = false;
};

// Removes name from folder when it is of kind (S_IFLNK, S_IFREG) and the
// user's.
void RemoveIfOurs(int folder, const std::string &name, mode_t kind)
{
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && (info.st_mode & S_IFMT) == kind
        && info.st_uid == getuid())
        unlinkat(folder, name.c_str(), 0);
}

// Calls visit with each name in folder.
template <typename Visit>
void EachName(int folder, Visit visit)
{
    const int copy = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            close(copy);
        return;
    }
    std::vector<std::string> names;
    while (const dirent *entry = readdir(listing))
        names.emplace_back(entry->d_name);
    closedir(listing);
    for (const std::string &name : names)
        visit(name);
}

// Clears what Makes that did not end left: in savers (the folder of
// savers, open), the folders of new savers with what a Make writes into
// them, and in the folder of the saver name the files a replacement writes.
// Only what bears the Make's mark, is the user's and is of the kind a Make
// makes there goes; a folder that holds anything else stays whole.
void ClearLeftovers(int savers, const std::string &name)
{
    EachName(savers, [&](const std::string &entry) {
        const std::optional<std::string> saver = NewFileOf(entry, "");
        if (!saver || !NameProblem(*saver).empty())
            return;
        const int made = openat(savers, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made < 0)
            return;
        struct stat info {};
        bool ours = fstat(made, &info) == 0 && info.st_uid == getuid();
        EachName(made, [&](const std::string &inside) {
            ours = ours && (inside == "." || inside == ".." || inside == *saver || inside == *saver + ".002");
        });
        if (ours) {
            RemoveIfOurs(made, *saver, S_IFLNK);
            RemoveIfOurs(made, *saver + ".002", S_IFREG);
            unlinkat(savers, entry.c_str(), AT_REMOVEDIR);
        }
        close(made);
    });
    const int folder = openat(savers, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    EachName(folder, [&](const std::string &entry) {
        if (NewFileOf(entry, "") == name)
            RemoveIfOurs(folder, entry, S_IFLNK);
        else if (NewFileOf(entry, ".002") == name)
            RemoveIfOurs(folder, entry, S_IFREG);
    });
    close(folder);
}

// The new saver's folder, made beside its place and renamed into it.
std::string MakeSaverFolder(int savers, const std::string &saversFolder, const std::string &name,
                            const std::string &settings, const std::string &program)
{
    const std::string made = MakeNew("." + name + std::string(kNewMark), [&](const std::string &candidate) {
        return mkdirat(savers, candidate.c_str(), 0755) == 0;
    });
    if (made.empty())
        return "The folder cannot be written: " + saversFolder + " (" + Reason() + ")";
    const int folder = openat(savers, made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string problem;
    if (folder < 0 || fchmod(folder, 0755) != 0 || !WriteNewFile(folder, name + ".002", settings))
        problem = "The settings file cannot be written: " + Reason();
    else if (symlinkat(program.c_str(), folder, name.c_str()) != 0)
        problem = "The program's link cannot be made: " + Reason();
    else if (fsync(folder) != 0 || !RenameNoReplace(savers, made, name))
        problem = errno == EEXIST || errno == ENOTEMPTY
                      ? "A saver named \"" + name + "\" is there already."
                      : "The saver's folder cannot be put in place: " + Reason();
    if (!problem.empty()) {
        if (folder >= 0) {
            unlinkat(folder, name.c_str(), 0);
            unlinkat(folder, (name + ".002").c_str(), 0);
        }
        unlinkat(savers, made.c_str(), AT_REMOVEDIR);
    }
    if (folder >= 0)
        close(folder);
    return problem;
}

// The program's link and the settings file of the saver there replaced in
// its folder, every other file of it kept. Both new files are written
// beside their places first; each is then exchanged with the old one, and
// when the second cannot be, the first is exchanged back: the saver is the
// old one or the new one, never half of each.
std::string ReplaceSaverFiles(int savers, const std::string &saversFolder, const std::string &name,
                              const std::string &settings, const std::string &program)
{
    const std::string path = SaverFolderPath(saversFolder, name);
    const int folder = openat(savers, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOTDIR ? "\"" + path + "\" is there and is no folder; it is left as it is."
                                : "The saver there cannot be replaced: " + path + " (" + Reason() + ")";
    std::string problem;
    for (const std::string &file : {name, name + ".002"}) {
        struct stat info {};
        if (problem.empty() && fstatat(folder, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(info.st_mode))
            problem = "\"" + Joined(path, file)
                      + "\" is a folder, so the saver cannot be replaced; it is left as it is.";
    }
    const std::string prefix = "." + name;
    std::string newSettings, newLink;
    if (problem.empty()) {
        newSettings = MakeNew(prefix + ".002" + std::string(kNewMark), [&](const std::string &candidate) {
            return WriteNewFile(folder, candidate, settings);
        });
        if (newSettings.empty())
            problem = "The settings file cannot be written: " + Reason();
    }
    if (problem.empty()) {
        newLink = MakeNew(prefix + std::string(kNewMark), [&](const std::string &candidate) {
            return symlinkat(program.c_str(), folder, candidate.c_str()) == 0;
        });
        if (newLink.empty())
            problem = "The program's link cannot be made: " + Reason();
    }
    if (problem.empty()) {
        const Placed link = PutInPlace(folder, newLink, name);
        if (link == Placed::Failed) {
            problem = "The saver's program cannot be replaced: " + Reason();
        } else if (PutInPlace(folder, newSettings, name + ".002") == Placed::Failed) {
            problem = "The saver's settings file cannot be replaced: " + Reason();
            PutBack(folder, newLink, name, link);
        }
    }
    // The names of the new files now hold the old ones, or what was not used.
    for (const std::string &left : {newSettings, newLink}) {
        if (!left.empty())
            unlinkat(folder, left.c_str(), 0);
    }
    fsync(folder);
    close(folder);
    return problem;
}

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string SaversFolder(const std::string &dataHome)
{
    return Joined(dataHome, "websaver/savers");
}

std::string SaverFolderPath(const std::string &saversFolder, const std::string &name)
{
    return Joined(saversFolder, name);
}

std::string SaverProgramPath(const std::string &saversFolder, const std::string &name)
{
    return Joined(SaverFolderPath(saversFolder, name), name);
}

std::string SaverSettingsPath(const std::string &saversFolder, const std::string &name)
{
    return SaverProgramPath(saversFolder, name) + ".002";
}

bool SaverExists(const std::string &saversFolder, const std::string &name)
{
    struct stat info {};
    return lstat(SaverFolderPath(saversFolder, name).c_str(), &info) == 0;
}

std::string RunningProgramPath()
{
    char path[PATH_MAX];
    if (!realpath("/proc/self/exe", path))
        return {};
    return path;
}

std::string WriteNewSaver(const std::string &saversFolder, const std::string &name, const std::string &settings,
                          const std::string &program, bool replace)
{
    if (std::string problem = NameProblem(name); !problem.empty())
        return problem;
    if (std::string problem = WritableFolderProblem(saversFolder); !problem.empty())
        return problem;
    std::error_code error;
    std::filesystem::create_directories(saversFolder, error);
    if (error)
        return "The folder cannot be made: " + saversFolder + " (" + error.message() + ")";
    MakeLock lock(saversFolder);
    if (lock.Folder() < 0)
        return "The folder cannot be read: " + saversFolder + " (" + Reason() + ")";
    if (lock.Alone()) {
        ClearLeftovers(lock.Folder(), name);
        lock.Share();
    }
    const bool exists = SaverExists(saversFolder, name);
    if (exists && !replace)
        return "A saver named \"" + name + "\" is there already.";
    return exists ? ReplaceSaverFiles(lock.Folder(), saversFolder, name, settings, program)
                  : MakeSaverFolder(lock.Folder(), saversFolder, name, settings, program);
}

std::string RewriteSaverSettings(const std::string &saversFolder, const std::string &name, const std::string &bytes)
{
    if (std::string problem = NameProblem(name); !problem.empty())
        return problem;
    MakeLock lock(saversFolder);
    if (lock.Alone()) {
        ClearLeftovers(lock.Folder(), name);
        lock.Share();
    }
    return RewriteSettings(SaverSettingsPath(saversFolder, name), bytes);
}

std::string RewriteSettings(const std::string &path, const std::string &bytes)
{
    try {
        util::WriteFileAtomically(path, bytes);
    } catch (const util::FileWriteError &error) {
        return error.what();
    }
    return {};
}

std::string AutostartPath(const std::string &configHome)
{
    return Joined(configHome, "autostart/websaver-idle.desktop");
}

bool AutostartRunsSaver(const std::string &configHome, const std::string &program)
{
    const std::string entry = ReadText(AutostartPath(configHome));
    return IsOwnAutostartEntry(entry) && !IsHiddenAutostartEntry(entry)
           && entry.find("\nExec=" + AutostartExec(program) + "\n") != std::string::npos;
}

std::string SetAutostart(const std::string &configHome, const std::string &saverName, const std::string &program,
                         bool on)
{
    if (configHome.empty())
        return "There is no configuration folder (no $HOME).";
    const std::string path = AutostartPath(configHome);
    struct stat info {};
    const bool exists = lstat(path.c_str(), &info) == 0;
    if (exists && !IsOwnAutostartEntry(ReadText(path)))
        return "An autostart entry of your own is there, not written here; it is left as it is: " + path;
    if (!on) {
        // Turned off, not removed: without an entry of this name, the
        // package's own would run the demo saver's watcher again.
        if (!exists)
            return {};
        if (std::string problem = RewriteSettings(path, AutostartEntry(saverName, program, false)); !problem.empty())
            return "The autostart entry cannot be turned off: " + problem;
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(Joined(configHome, "autostart"), error);
    if (error)
        return "The autostart folder cannot be made: " + error.message();
    return RewriteSettings(path, AutostartEntry(saverName, program));
}

bool XScreensaverInUse(const std::string &home)
{
    struct stat info {};
    if (!home.empty() && stat(Joined(home, ".xscreensaver").c_str(), &info) == 0)
        return true;
    DIR *processes = opendir("/proc");
    if (!processes)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(processes)) {
        const std::string id = entry->d_name;
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string folder = "/proc/" + id;
        if (stat(folder.c_str(), &info) != 0 || info.st_uid != getuid())
            continue;
        std::string name = ReadText(folder + "/comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (name == "xscreensaver") {
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}

} // namespace maker
