#include "PageCopies.h"

#include "copies/logic/CopyRules.h"
#include "util/ErrorReport.h"
#include "util/OwnFolder.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kCopiedKey[] = "Copied";
const char kWhere[] = "page copies";

// The store's folders below the cache home, each made 0700 and the user's.
QStringList StoreSteps(const QString &saverStorageName)
{
    return {QStringLiteral("websaver"), saverStorageName, QStringLiteral("copies")};
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

// Up to size bytes of fd, a regular file; empty where it could not be read.
QByteArray ReadAll(int fd, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = read(fd, bytes.data() + done, static_cast<size_t>(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

// bytes written to a new file in folder, flushed and renamed to name: the
// copy is whole or not there at all. Both go through the open folder.
bool WriteWhole(int folder, const std::string &name, const QByteArray &bytes)
{
    const std::string temporary = name + ".new";
    unlinkat(folder, temporary.c_str(), 0);
    const int fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool whole = WriteAll(fd, bytes) && fsync(fd) == 0;
    close(fd);
    if (!whole || renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}

} // namespace

TPageCopies::TPageCopies(QString cacheHome, QString saverStorageName, size_t mostCopies, uint64_t mostBytes)
    : m_cacheHome(std::move(cacheHome))
    , m_saverStorageName(std::move(saverStorageName))
    , m_mostCopies(mostCopies)
    , m_mostBytes(mostBytes)
{
}

TPageCopies::~TPageCopies()
{
    if (m_folderFd >= 0)
        close(m_folderFd);
}

QString TPageCopies::CacheHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString TPageCopies::Folder() const
{
    if (m_cacheHome.isEmpty())
        return QString();
    return m_cacheHome + QLatin1Char('/') + StoreSteps(m_saverStorageName).join(QLatin1Char('/'));
}

void TPageCopies::Refuse(const QString &path, const char *why)
{
    m_refused = true;
    util::ReportEscapedError(kWhere, QFile::encodeName(path).toStdString() + " " + why
                                         + ": no copy of a page is kept or shown");
}

int TPageCopies::OpenedFolder()
{
    if (m_folderFd >= 0 || m_refused || m_cacheHome.isEmpty())
        return m_refused ? -1 : m_folderFd;
    // The cache home is where the user points it (a link the user made is
    // followed), but it must be the user's; each step below it is a folder
    // of the user's, no link, made private. The pictures may show what the
    // user's pages show.
    std::vector<std::string> steps;
    for (const QString &step : StoreSteps(m_saverStorageName))
        steps.push_back(QFile::encodeName(step).toStdString());
    const util::TOwnFolder folder = util::OpenOwnFolders(QFile::encodeName(m_cacheHome).toStdString(), steps);
    if (folder.status == util::TFolderStatus::Link || folder.status == util::TFolderStatus::NotOwn)
        Refuse(QFile::decodeName(folder.path.c_str()), util::FolderStatusText(folder.status).c_str());
    // Anything else in a step's place is passed over, and tried again next time.
    m_folderFd = folder.fd;
    return m_folderFd;
}

bool TPageCopies::Save(const std::string &item, const QImage &picture)
{
    if (picture.isNull())
        return false;
    const int folder = OpenedFolder();
    if (folder < 0)
        return false;
    QImage tagged = picture;
    tagged.setText(QString::fromLatin1(kCopiedKey), QString::number(QDateTime::currentSecsSinceEpoch()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!tagged.save(&buffer, "PNG"))
        return false;
    const bool saved = WriteWhole(folder, copies::CopyFileName(item, picture.width(), picture.height()), bytes);
    Prune();
    return saved;
}

std::optional<TPageCopies::TCopy> TPageCopies::Take(const std::string &item, const QSize &size)
{
    const int folder = OpenedFolder();
    if (folder < 0)
        return std::nullopt;
    const std::string name = copies::CopyFileName(item, size.width(), size.height());
    // Never blocks, never follows a link: a FIFO or device in a copy's place
    // is opened without waiting and then passed over.
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()
        || uint64_t(status.st_size) > m_mostBytes) {
        close(fd);
        return std::nullopt;
    }
    const QByteArray bytes = ReadAll(fd, status.st_size);
    QImage picture;
    // Only a whole PNG file goes to the decoder, which would otherwise say
    // what it found wrong on standard error at every round.
    if (bytes.size() != status.st_size || !copies::IsWholePng(bytes.toStdString())
        || !picture.loadFromData(bytes, "PNG") || picture.size() != size) {
        close(fd);
        RemoveDamaged(item, name, status.st_dev, status.st_ino);
        return std::nullopt;
    }
    bool known = false;
    const qint64 copied = picture.text(QString::fromLatin1(kCopiedKey)).toLongLong(&known);
    TCopy copy{picture, QDateTime::fromSecsSinceEpoch(known ? copied : status.st_mtime)};
    // Shown now: the least recently shown copies go first.
    futimens(fd, nullptr);
    close(fd);
    return copy;
}

void TPageCopies::RemoveDamaged(const std::string &item, const std::string &name, dev_t device, ino_t inode) const
{
    // Removed, so that the next good load of the page writes it anew; the
    // file read, not one written meanwhile in its place.
    struct stat status {};
    if (fstatat(m_folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device
        && status.st_ino == inode)
        unlinkat(m_folderFd, name.c_str(), 0);
    util::ReportEscapedError(kWhere, "the copy of " + item + " was damaged and is removed: "
                                         + QFile::encodeName(Folder()).toStdString() + "/" + name);
}

void TPageCopies::Prune() const
{
    // Its own handle on the open folder, read from the start.
    const int handle = fcntl(m_folderFd, F_DUPFD_CLOEXEC, 0);
    DIR *folder = handle < 0 ? nullptr : fdopendir(handle);
    if (!folder) {
        if (handle >= 0)
            close(handle);
        return;
    }
    rewinddir(folder);
    std::vector<copies::TCopyFile> files;
    while (dirent *entry = readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat status {};
        if (!copies::IsCopyFileName(name) || fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(status.st_mode))
            continue;
        files.push_back({name, static_cast<uint64_t>(status.st_size),
                         int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec});
    }
    for (const std::string &name : copies::CopiesToRemove(files, m_mostCopies, m_mostBytes))
        unlinkat(dirfd(folder), name.c_str(), 0);
    closedir(folder);
}
