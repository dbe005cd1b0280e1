// A scratch folder per test, removed afterwards, small file helpers and shell commands.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "websaver-test-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // The folder, ending with "/".
    std::string path() const { return m_path.string() + "/"; }
    std::string operator/(const std::string &name) const { return path() + name; }

private:
    std::filesystem::path m_path;
};

// Runs a shell command; true when it exits with 0.
inline bool Run(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

// Quotes text for the shell.
inline std::string Quote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body in a child process and gives its result: what body returned, or
// 128 + the signal that ended it. A body that hangs is ended by SIGALRM after
// timeoutSeconds, so a test of something that might block cannot hang the
// run. With asUnprivileged, the child runs as user nobody when the tests run
// as root, so that file permissions hold for it.
inline int ResultInChild(const std::function<int()> &body, unsigned timeoutSeconds, bool asUnprivileged = false)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        alarm(timeoutSeconds);
        if (asUnprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        int result = 126;
        try {
            result = body();
        } catch (...) {
            result = 127;
        }
        _exit(result);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace testsupport
