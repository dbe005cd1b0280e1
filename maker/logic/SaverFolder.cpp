#include "maker/logic/SaverFolder.h"

#include "maker/logic/MakerRules.h"
#include "util/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes bytes to a new file at path, flushed to disk.
bool WriteNewFile(const std::string &path, const std::string &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wbx");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0
                         && fsync(fileno(file)) == 0;
    return std::fclose(file) == 0 && written;
}

void RemoveTree(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A free name beside the saver's place, for the folder being made or the
// one being replaced: hidden, so no list of savers shows it.
std::string MakeTemporaryFolder(const std::string &saversFolder, const std::string &name, const char *what)
{
    std::string pattern = Joined(saversFolder, "." + name + "." + what + "-XXXXXX");
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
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
    const std::string target = SaverFolderPath(saversFolder, name);
    const bool exists = SaverExists(saversFolder, name);
    if (exists && !replace)
        return "A saver named \"" + name + "\" is there already.";

    const std::string made = MakeTemporaryFolder(saversFolder, name, "new");
    if (made.empty())
        return "The folder cannot be written: " + saversFolder + " (" + Reason() + ")";
    if (chmod(made.c_str(), 0755) != 0 || !WriteNewFile(Joined(made, name + ".002"), settings)) {
        const std::string why = Reason();
        RemoveTree(made);
        return "The settings file cannot be written: " + why;
    }
    if (symlink(program.c_str(), Joined(made, name).c_str()) != 0) {
        const std::string why = Reason();
        RemoveTree(made);
        return "The program's link cannot be made: " + why;
    }
    if (!exists) {
        if (rename(made.c_str(), target.c_str()) != 0) {
            const std::string why = Reason();
            RemoveTree(made);
            return "The saver's folder cannot be put in place: " + why;
        }
        return {};
    }
    // The old saver goes aside (onto an empty folder of its own), the new one
    // takes its place, and only then is the old one removed.
    const std::string aside = MakeTemporaryFolder(saversFolder, name, "old");
    if (aside.empty() || rename(target.c_str(), aside.c_str()) != 0) {
        const std::string why = Reason();
        if (!aside.empty())
            rmdir(aside.c_str());
        RemoveTree(made);
        return "The saver there cannot be replaced: " + why;
    }
    if (rename(made.c_str(), target.c_str()) != 0) {
        const std::string why = Reason();
        rename(aside.c_str(), target.c_str());
        RemoveTree(made);
        return "The saver's folder cannot be put in place: " + why;
    }
    RemoveTree(aside);
    return {};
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
    return IsOwnAutostartEntry(entry)
           && entry.find("\nExec=" + DesktopExecArgument(program) + " --idle\n") != std::string::npos;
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
        if (exists && unlink(path.c_str()) != 0)
            return "The autostart entry cannot be removed: " + path + " (" + Reason() + ")";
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
