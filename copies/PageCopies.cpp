#include "PageCopies.h"

#include "copies/logic/CopyRules.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kCopiedKey[] = "Copied";

QString PathOf(const QString &folder, const std::string &item, const QSize &size)
{
    return folder + QLatin1Char('/')
           + QString::fromStdString(copies::CopyFileName(item, size.width(), size.height()));
}

// bytes written to a new file beside path, flushed and renamed over it: the
// copy is whole or not there at all.
bool WriteWhole(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    unlink(temporary.constData());
    const int fd = open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += wrote;
    }
    const bool whole = done == bytes.size() && fsync(fd) == 0;
    close(fd);
    if (!whole || rename(temporary.constData(), target.constData()) != 0) {
        unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace

TPageCopies::TPageCopies(QString folder, size_t mostCopies, uint64_t mostBytes)
    : m_folder(std::move(folder))
    , m_mostCopies(mostCopies)
    , m_mostBytes(mostBytes)
{
}

QString TPageCopies::FolderFor(const QString &saverStorageName)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QString();
    return cache + QStringLiteral("/websaver/") + saverStorageName + QStringLiteral("/copies");
}

bool TPageCopies::MakeFolder() const
{
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return false;
    // The user's own: the pictures may show what the user's pages show.
    const QByteArray path = QFile::encodeName(m_folder);
    struct stat status {};
    if (lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
        return false;
    return (status.st_mode & 07777) == 0700 || chmod(path.constData(), 0700) == 0;
}

bool TPageCopies::Save(const std::string &item, const QImage &picture)
{
    if (picture.isNull() || !MakeFolder())
        return false;
    QImage tagged = picture;
    tagged.setText(QString::fromLatin1(kCopiedKey), QString::number(QDateTime::currentSecsSinceEpoch()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!tagged.save(&buffer, "PNG"))
        return false;
    const bool saved = WriteWhole(PathOf(m_folder, item, picture.size()), bytes);
    Prune();
    return saved;
}

std::optional<TPageCopies::TCopy> TPageCopies::Take(const std::string &item, const QSize &size)
{
    if (m_folder.isEmpty())
        return std::nullopt;
    const QString path = PathOf(m_folder, item, size);
    const QByteArray name = QFile::encodeName(path);
    const int fd = open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat status {};
    // A regular file of sensible size: anything else is passed over.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > qint64(m_mostBytes)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd);
        return std::nullopt;
    }
    QImage picture;
    if (!picture.loadFromData(file.readAll(), "PNG") || picture.size() != size)
        return std::nullopt;
    bool known = false;
    const qint64 copied = picture.text(QString::fromLatin1(kCopiedKey)).toLongLong(&known);
    TCopy copy{picture, QDateTime::fromSecsSinceEpoch(known ? copied : status.st_mtime)};
    // Shown now: the least recently shown copies go first.
    futimens(file.handle(), nullptr);
    return copy;
}

void TPageCopies::Prune() const
{
    const QByteArray path = QFile::encodeName(m_folder);
    DIR *folder = opendir(path.constData());
    if (!folder)
        return;
    std::vector<copies::TCopyFile> files;
    while (dirent *entry = readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat status {};
        if (!copies::IsCopyFileName(name) || fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        files.push_back({name, static_cast<uint64_t>(status.st_size),
                         int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec});
    }
    for (const std::string &name : copies::CopiesToRemove(files, m_mostCopies, m_mostBytes))
        unlinkat(dirfd(folder), name.c_str(), 0);
    closedir(folder);
}
