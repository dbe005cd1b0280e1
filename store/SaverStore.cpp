/*
 * Opens, locks and lays out a saver's storage on disk: a data root under the generic data location
 * holding the lock and the page storage of each screen, and a cache root under the generic cache
 * location holding each screen's disk cache. The constructor's steps run in order, data root,
 * lock, first screen's pages, cache root, and any failure stops there with the outcome Busy or
 * Refused and a message. Once Opened, the cookie store is checked and the first cache opened;
 * PrepareScreen later gives other screens copies of the first screen's pages. File descriptors are
 * held in the maps until the destructor tightens and closes them.
 */
#include "SaverStore.h"

#include "store/logic/StoreLock.h"
#include "store/logic/StoreNames.h"
#include "store/logic/StoreTree.h"
#include "util/ErrorReport.h"
#include "util/OwnFolder.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLockName[] = "lock";
const char kPagesName[] = "pages";
const char kCacheName[] = "cache";

std::string Home(QStandardPaths::StandardLocation location)
{
    // encodeName gives the path in the file system's local encoding.
    return QFile::encodeName(QStandardPaths::writableLocation(location)).toStdString();
}

bool Refusing(util::TFolderStatus status)
{
    // Any folder status other than Opened refuses the step.
    return status != util::TFolderStatus::Opened;
}

} // namespace

TSaverStore::TSaverStore(const std::string &storageName, TUse use, const std::string &saverName)
    : m_storageName(storageName)
    , m_saverName(saverName.empty() ? storageName : saverName)
    , m_use(use)
{
    const util::TOwnFolder data
        = util::OpenOwnFolders(Home(QStandardPaths::GenericDataLocation), {"websaver", storageName});
    if (data.fd < 0) {
        Refuse(data.path, util::FolderStatusText(data.status));
        return;
    }
    m_dataRoot = data.fd;
    m_dataPath = data.path;

    // Before anything is read or changed: the store is the window's alone,
    // or the shows'.
    const store::TLockUse lockUse = use == TUse::Show ? store::TLockUse::Show : store::TLockUse::SignIn;
    // The lock lives inside the data root and is taken relative to its descriptor, before anything
    // else there is read or changed.
    m_lock = std::make_unique<store::TStoreLock>(m_dataRoot, kLockName, lockUse);
    switch (m_lock->Outcome()) {
    case store::TLockOutcome::Taken:
        break;
    case store::TLockOutcome::HeldByWindow:
    case store::TLockOutcome::HeldByShows:
        // A busy store is not refused: its message is the busy one, and the lock object is dropped
        // without being held.
        m_outcome = TOutcome::Busy;
        m_message = store::BusyMessage(lockUse, m_lock->Outcome(), m_saverName);
        m_lock.reset();
        return;
    case store::TLockOutcome::Failed:
        // Refuse also drops the lock object, so a failed lock leaves nothing held.
        Refuse(m_dataPath + "/" + kLockName, "cannot be locked");
        return;
    }

    const util::TOwnFolder pages = util::OpenOwnStep(m_dataRoot, m_dataPath, kPagesName, true);
    if (Refusing(pages.status)) {
        Refuse(pages.path, util::FolderStatusText(pages.status));
        return;
    }
    m_pages[0] = pages.fd;

    const util::TOwnFolder cache
        = util::OpenOwnFolders(Home(QStandardPaths::GenericCacheLocation), {"websaver", storageName});
    if (Refusing(cache.status)) {
        Refuse(cache.path, util::FolderStatusText(cache.status));
        return;
    }
    m_cacheRoot = cache.fd;
    m_cachePath = cache.path;
    // Opened is set before the checks that follow, because Remark fills m_message and OpenCache
    // may still turn the store to Refused.
    m_outcome = TOutcome::Opened;

    CheckCookies(pages.fd, pages.path);
    // Only a first-screen cache that is a link or not one's own refuses the store; a cache failing
    // otherwise stays in memory and the store still opens.
    if (OpenCache(0) < 0 && m_outcome != TOutcome::Opened)
        return;
    store::Tighten(pages.fd);
}

TSaverStore::~TSaverStore()
{
    // What the engine wrote under the umask is made private too.
    for (const auto &[screen, fd] : m_pages) {
        // A busy or refused store closes its descriptors but changes no permissions.
        if (m_outcome == TOutcome::Opened)
            store::Tighten(fd);
        close(fd);
    }
    for (const auto &[screen, fd] : m_caches) {
        if (m_outcome == TOutcome::Opened)
            store::Tighten(fd);
        close(fd);
    }
    if (m_cacheRoot >= 0)
        close(m_cacheRoot);
    // The lock goes before the data root it was taken in is closed.
    m_lock.reset();
    if (m_dataRoot >= 0)
        close(m_dataRoot);
}

void TSaverStore::Refuse(const std::string &path, const std::string &why)
{
    m_outcome = TOutcome::Refused;
    // A show refused keeps nothing and touches the store no more.
    m_lock.reset();
    m_message = path + " " + why + ": "
        + (m_use == TUse::Show ? "the show keeps nothing of its pages" : "no sign-in window opens");
}

void TSaverStore::Remark(const std::string &line)
{
    // Only the first remark is kept as the message for the caller; later ones go to the error
    // report, for instance a remade cache after a remade cookie store.
    if (m_message.empty())
        m_message = line;
    else
        util::ReportEscapedError("store", line);
}

bool TSaverStore::CheckCookies(int pagesFd, const std::string &where)
{
    // A link would take the engine's writes out of the store, a FIFO would
    // hold its first read for ever: neither is left for it to open.
    if (store::RemoveSpecialEntries(pagesFd) > 0)
        Remark("the page storage " + where
               + " held links or special files, which are removed: its pages may start signed out");
    bool damaged = false;
    for (const std::string &name : store::CookieDatabaseNames()) {
        // A cookie database counts as unusable when it is damaged or when it or any of its
        // -journal, -wal or -shm companions is there but no file; then all four are removed.
        bool unusable = store::DatabaseDamaged(pagesFd, name);
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            unusable = unusable || store::IsThereButNoFile(pagesFd, name + suffix);
        if (!unusable)
            continue;
        damaged = true;
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            store::RemoveEntry(pagesFd, name + suffix);
    }
    if (damaged)
        Remark("the cookie store " + where + " was damaged and is made anew: its pages start signed out");
    // True when no cookie database had to be removed.
    return !damaged;
}

int TSaverStore::OpenCache(int screen)
{
    // Each screen's cache is opened once; later calls return the same descriptor.
    const auto known = m_caches.find(screen);
    if (known != m_caches.end())
        return known->second;
    const std::string name = store::ScreenFolderName(kCacheName, screen);
    util::TOwnFolder cache = util::OpenOwnStep(m_cacheRoot, m_cachePath, name, true);
    bool mended = false;
    // A failed open is answered by removing the entry and trying once more.
    if (cache.status == util::TFolderStatus::Failed) {
        // A file in the folder's place, or a folder that cannot be read:
        // the cache is only ever a copy, so it is made anew.
        mended = store::RemoveEntry(m_cacheRoot, name);
        cache = util::OpenOwnStep(m_cacheRoot, m_cachePath, name, true);
    } else if (cache.fd >= 0 && store::HasUnusableParts(cache.fd)) {
        // The descriptor is closed before its folder is removed and opened anew.
        close(cache.fd);
        mended = store::RemoveEntry(m_cacheRoot, name);
        cache = util::OpenOwnStep(m_cacheRoot, m_cachePath, name, true);
    }
    if (cache.fd < 0) {
        const std::string why = util::FolderStatusText(cache.status);
        const bool notOwn = cache.status == util::TFolderStatus::Link || cache.status == util::TFolderStatus::NotOwn;
        // Only screen 0 refuses the whole store, and only for a link or a folder not one's own;
        // any other failure returns -1, and CacheFolder then gives an empty string for that
        // screen.
        if (screen == 0 && notOwn)
            Refuse(cache.path, why);
        else // a cache in memory; the pages keep what they store
            util::ReportEscapedError("store", cache.path + " " + why + ": the pages' cache stays in memory");
        return -1;
    }
    if (mended) {
        const std::string line = "the disk cache " + cache.path + " was damaged and is made anew";
        // As in Remark, the first screen's repair becomes the message only if there is none yet.
        if (screen == 0 && m_message.empty())
            m_message = line;
        else
            util::ReportEscapedError("store", line);
    }
    store::Tighten(cache.fd);
    m_caches[screen] = cache.fd;
    return cache.fd;
}

bool TSaverStore::PrepareScreen(int screen)
{
    if (m_outcome != TOutcome::Opened)
        return false;
    // A screen already prepared keeps its page storage as it is; only its cache is opened if not
    // yet.
    if (m_pages.count(screen)) {
        OpenCache(screen);
        return true;
    }
    // A failed copy is reported but not fatal: whatever folder is there is opened next.
    const std::string name = store::ScreenFolderName(kPagesName, screen);
    // The first screen's storage as it is now, taking the old copy's place
    // before this screen's engine opens it.
    if (!store::CopyTree(m_pages[0], m_dataRoot, name))
        util::ReportEscapedError(
            "store", m_dataPath + "/" + name + " could not be made from the first screen's: its pages start anew");
    const util::TOwnFolder pages = util::OpenOwnStep(m_dataRoot, m_dataPath, name, true);
    if (pages.fd < 0) {
        util::ReportEscapedError("store",
            pages.path + " " + util::FolderStatusText(pages.status) + ": this screen keeps nothing of its pages");
        // The screen keeps no descriptor, so DataFolder gives it an empty string.
        return false;
    }
    m_pages[screen] = pages.fd;
    CheckCookies(pages.fd, pages.path);
    OpenCache(screen);
    return true;
}

QString TSaverStore::DataFolder(int screen) const
{
    // Empty for a store not opened and for a screen not prepared.
    if (m_outcome != TOutcome::Opened || !m_pages.count(screen))
        return QString();
    return QFile::decodeName((m_dataPath + "/" + store::ScreenFolderName(kPagesName, screen)).c_str());
}

QString TSaverStore::CacheFolder(int screen) const
{
    if (m_outcome != TOutcome::Opened || !m_caches.count(screen))
        return QString();
    return QFile::decodeName((m_cachePath + "/" + store::ScreenFolderName(kCacheName, screen)).c_str());
}

bool TSaverStore::Forget(std::string &error)
{
    // Only an opened store of the sign-in window may forget.
    if (m_outcome != TOutcome::Opened || m_use != TUse::SignIn) {
        error = "the store is not open for its sign-in window";
        return false;
    }
    // Screen 0's folder is emptied in place, its descriptor still held; each step below is
    // evaluated before "&& ok", so a failure does not skip the steps after it.
    bool ok = store::EmptyFolder(m_pages[0]);
    // The other screens' copies go whole: the next show makes them anew.
    for (const std::string &name : store::FolderNames(m_dataRoot)) {
        if (name != kPagesName && store::IsScreenFolderName(name, kPagesName))
            ok = store::RemoveEntry(m_dataRoot, name) && ok;
    }
    for (const std::string &name : store::FolderNames(m_cacheRoot)) {
        if (name == kCacheName)
            ok = (!m_caches.count(0) || store::EmptyFolder(m_caches.at(0))) && ok;
        else if (store::IsScreenFolderName(name, kCacheName))
            ok = store::RemoveEntry(m_cacheRoot, name) && ok;
    }
    if (!ok)
        error = "some of " + m_dataPath + " or " + m_cachePath + " could not be removed";
    return ok;
}
