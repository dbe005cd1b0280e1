/*
 * ReadRegularFile first rejects non-regular paths with stat, so FIFOs and devices are never
 * opened. It opens the file non-blocking, checks again with fstat, and reads up to the limit. One
 * extra byte, when there is one, sets cut. Failures become an Outcome with errno kept, and Reason
 * turns that into message text.
 */
#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

std::string FileContents::Reason() const
{
    switch (outcome) {
    case Outcome::Read:
    case Outcome::Missing:
        return {};
    case Outcome::NotRegular:
        // A folder gets the system's EISDIR text; other special files carry error 0 and get a
        // fixed phrase.
        return error == EISDIR ? std::strerror(EISDIR) : "not a regular file";
    case Outcome::Failed:
        break;
    }
    return std::strerror(error);
}

bool IsRegularFile(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileContents ReadRegularFile(const std::string &path, size_t maxBytes)
{
    FileContents contents;
    auto failed = [&](int error) {
        contents.bytes.clear();
        // ENOTDIR counts as missing: a part of the path that is a file means no such file.
        contents.outcome = error == ENOENT || error == ENOTDIR ? FileContents::Outcome::Missing
                                                                : FileContents::Outcome::Failed;
        contents.error = error;
        return contents;
    };
    auto notRegular = [&](const struct stat &info) {
        contents.outcome = FileContents::Outcome::NotRegular;
        contents.error = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return contents;
    };

    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return failed(errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(info);

    // O_NONBLOCK keeps the open from waiting if the file became a FIFO after the stat. O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return failed(errno);
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return failed(error);
    }
    // The fstat result describes the file actually opened, so a swap after the stat is caught
    // here.
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return notRegular(info);
    }

    // One allocation of the file's size; a file that grows meanwhile is read
    // on up to the limit.
    const size_t expected = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    // A 100-byte file with a 4096 limit reserves 101 bytes; a file at or over the limit reserves
    // the limit.
    contents.bytes.reserve(expected < maxBytes ? expected + 1 : maxBytes);
    char buffer[65536];
    while (contents.bytes.size() < maxBytes) {
        const size_t room = maxBytes - contents.bytes.size();
        // Each read asks for at most the room left, so bytes never exceed maxBytes.
        const ssize_t n = read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(fd);
            return failed(error);
        }
        if (n == 0)
            break;
        contents.bytes.append(buffer, static_cast<size_t>(n));
    }
    // A file of exactly maxBytes reads end-of-file here and has cut false. With maxBytes 0 the
    // loop is skipped and any non-empty file is cut.
    if (contents.bytes.size() == maxBytes) {
        char probe;
        ssize_t n;
        do
            n = read(fd, &probe, 1);
        while (n < 0 && errno == EINTR);
        contents.cut = n > 0;
    }
    close(fd);
    // An empty file is still Read, with empty bytes.
    contents.outcome = FileContents::Outcome::Read;
    return contents;
}

} // namespace util
