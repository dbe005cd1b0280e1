// A saver's store of its web pages' last good copies: one picture per item
// and screen size, in a folder of the user's cache (made 0700, files 0600),
// each written whole or not at all, bounded in count and size with the
// least recently shown going first. Nothing here stops the show: a folder
// that cannot be made or written, a full disk, a damaged file or anything
// but a plain file in a copy's place is passed over, and the next good load
// writes the copy anew.
//
// The store is the user's own from the cache home down, or it is not used:
// its folder is opened once, step by step from the cache home, each step a
// folder of the user's and no link, and every copy is then read and written
// through that one open folder, never through its path again, so that no
// folder swapped in later is read or written.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

class TPageCopies {
public:
    static constexpr size_t kMostCopies = 100;
    static constexpr uint64_t kMostBytes = 200ull * 1024 * 1024;

    // The store of the saver of that storage name (as core/SaverName.h
    // makes it): <cacheHome>/websaver/<storage name>/copies.
    TPageCopies(QString cacheHome, QString saverStorageName, size_t mostCopies = kMostCopies,
                uint64_t mostBytes = kMostBytes);
    ~TPageCopies();
    TPageCopies(const TPageCopies &) = delete;
    TPageCopies &operator=(const TPageCopies &) = delete;

    // The user's cache home ($XDG_CACHE_HOME or ~/.cache); empty where the
    // user has none.
    static QString CacheHome();

    // The store's folder by its path, for messages and tests.
    QString Folder() const;

    // Keeps picture as item's copy for a screen of its size, taken now;
    // false (and nothing half-written) where it could not be written.
    bool Save(const std::string &item, const QImage &picture);

    struct TCopy {
        QImage picture;
        QDateTime copied;
    };
    // Item's copy for a screen of size, counted as shown now; none where
    // there is none or it cannot be read. A copy that does not decode is
    // reported once and removed.
    std::optional<TCopy> Take(const std::string &item, const QSize &size);

private:
    // The store's open folder, opened (and made) on first use; -1 where
    // there is none now (tried again next time) or the store is refused.
    int OpenedFolder();
    // Reports once that the store is not the user's own, and uses it no more.
    void Refuse(const QString &path, const char *why);
    void Prune() const;
    // Removes the damaged copy of item, the very file that was read.
    void RemoveDamaged(const std::string &item, const std::string &name, dev_t device, ino_t inode) const;

    QString m_cacheHome;
    QString m_saverStorageName;
    size_t m_mostCopies;
    uint64_t m_mostBytes;
    int m_folderFd = -1;
    // The folder is not the user's own: nothing is read or written there.
    bool m_refused = false;
};
