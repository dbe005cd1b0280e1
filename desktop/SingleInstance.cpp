#include "SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

std::string SingleInstanceGuard::lockFilePath(const std::string &name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (runtime && *runtime == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid())
        return std::string(runtime) + "/" + name + ".lock";
    return "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
}

SingleInstanceGuard::SingleInstanceGuard(const std::string &name)
{
    const std::string path = lockFilePath(name);
    // Not inherited by child processes (the browser engine starts some): a
    // child that outlived us must not keep the guard.
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat info;
    if (m_fd < 0 || fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        // A lock file we cannot own (another user's in a shared /tmp) must
        // not keep the saver from running.
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        m_acquired = true;
        return;
    }
    TryAcquire();
}

bool SingleInstanceGuard::TryAcquire()
{
    if (m_acquired || m_fd < 0)
        return m_acquired;
    int result;
    do
        result = flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    m_acquired = result == 0;
    return m_acquired;
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_fd >= 0)
        close(m_fd);
}

} // namespace desktop
