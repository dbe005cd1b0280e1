// A saver's store of its web pages' last good copies: one picture per item
// and screen size, in a folder of the user's cache (made 0700, files 0600),
// each written whole or not at all, bounded in count and size with the
// least recently shown going first. Nothing here stops the show: a folder
// that cannot be made or written, a full disk or a damaged file is passed
// over, and the next good load writes the copy anew.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class TPageCopies {
public:
    static constexpr size_t kMostCopies = 100;
    static constexpr uint64_t kMostBytes = 200ull * 1024 * 1024;

    explicit TPageCopies(QString folder, size_t mostCopies = kMostCopies, uint64_t mostBytes = kMostBytes);

    // $XDG_CACHE_HOME/websaver/<storage name>/copies, the saver's storage
    // name as core/SaverName.h makes it; empty where the user has no cache
    // folder.
    static QString FolderFor(const QString &saverStorageName);

    QString Folder() const { return m_folder; }

    // Keeps picture as item's copy for a screen of its size, taken now;
    // false (and nothing half-written) where it could not be written.
    bool Save(const std::string &item, const QImage &picture);

    struct TCopy {
        QImage picture;
        QDateTime copied;
    };
    // Item's copy for a screen of size, counted as shown now; none where
    // there is none or it cannot be read.
    std::optional<TCopy> Take(const std::string &item, const QSize &size);

private:
    bool MakeFolder() const;
    void Prune() const;

    QString m_folder;
    size_t m_mostCopies;
    uint64_t m_mostBytes;
};
