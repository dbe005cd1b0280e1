// A saver's web store: what its pages keep from show to show (cookies,
// local storage, databases) and its disk cache, per user and per saver. The
// shows of a saver share it; its sign-in window has it alone.
//
// Its folders, $XDG_DATA_HOME/websaver/<storage name>/pages (pages-N for the
// other screens) and $XDG_CACHE_HOME/websaver/<storage name>/cache
// (cache-N), are opened step by step, each the user's own folder, no link,
// made 0700 (util/OwnFolder.h), and then worked on through those open
// handles only. The engine follows the umask in what it writes there: the
// store sets every file to 0600 and every folder to 0700 when it opens and
// when it closes, and between the two the 0700 folders above keep everyone
// else out.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace store {
class TStoreLock;
}

class TSaverStore {
public:
    enum class TUse {
        Show,   // the shows of a saver (one process a monitor under xscreensaver) share the store
        SignIn, // the sign-in window has it alone
    };
    enum class TOutcome {
        Opened,  // ready, with or without a remark in Message()
        Busy,    // held for the other use (or by another sign-in window): nothing may start
        Refused, // not the user's own (a link, another user's folder) or cannot be made:
                 // a show runs keeping nothing, the window does not open
    };

    // Opens the store of the saver whose storage name (core/SaverName.h) is
    // storageName, for use, and holds it until destroyed. The lock is taken
    // here: make it before any browser that uses the store. A cookie
    // database or a disk cache found damaged is removed (the pages start
    // signed out, the engine makes them anew) and said in Message().
    // saverName names the saver in messages (the storage name where empty).
    TSaverStore(const std::string &storageName, TUse use, const std::string &saverName = std::string());
    ~TSaverStore();
    TSaverStore(const TSaverStore &) = delete;
    TSaverStore &operator=(const TSaverStore &) = delete;

    TOutcome Outcome() const { return m_outcome; }
    // One line for the user, without "websaver: ", saying why the store is
    // busy or refused, or what was found and mended on opening; empty when
    // there is nothing to say.
    const std::string &Message() const { return m_message; }

    // Makes screen's folders ready before its browser opens them: for a
    // show's other screens (screen > 0), pages-N is made anew as a copy of
    // the first screen's pages (its cookies, local storage and databases),
    // so that what the sign-in window kept is there on every screen, and
    // the screen's cache is checked. False where the screen keeps nothing
    // (then its folders below are empty); what went wrong is reported on
    // standard error. A cache folder that cannot be made keeps only the
    // cache in memory (CacheFolder empty). A copy torn by the first screen's engine writing
    // meanwhile costs that screen its sign-in at most.
    bool PrepareScreen(int screen);

    // Where the browser of a screen keeps its pages' storage (0: the first
    // screen, and the sign-in window) and its disk cache; empty unless
    // opened (and, for screen > 0, prepared).
    QString DataFolder(int screen) const;
    QString CacheFolder(int screen) const;
    // The bound of each disk cache: a few dozen visits of a heavy page,
    // small beside a browser's own cache, as a saver shows a short list.
    static constexpr int64_t kCacheBytes = 80 * 1024 * 1024;

    // Empties the store: every cookie, every page's storage and the cache,
    // of every screen of this saver only (not its pages' last good copies,
    // nor any other saver's). Only for a store opened for SignIn, and only
    // while no browser uses it: the caller destroys its browser (and the
    // browser's profile) first, and makes a new one after. False, with
    // error set, when something could not be removed.
    bool Forget(std::string &error);

private:
    void Refuse(const std::string &path, const std::string &why);
    // The screen's cache folder in m_cacheRoot, made anew where it is
    // unusable; -1 where there is none.
    int OpenCache(int screen);
    // Checks the pages' storage before the engine opens it: what it cannot
    // safely open (links, FIFOs, a damaged cookie database) goes, with a
    // line said.
    bool CheckCookies(int pagesFd, const std::string &where);
    // A line for the user: Message() where it is still empty, else standard
    // error.
    void Remark(const std::string &line);

    std::string m_storageName;
    std::string m_saverName;
    TUse m_use;
    TOutcome m_outcome = TOutcome::Refused;
    std::string m_message;
    std::string m_dataPath; // $XDG_DATA_HOME/websaver/<storage name>
    std::string m_cachePath;
    int m_dataRoot = -1;
    int m_cacheRoot = -1;
    std::unique_ptr<store::TStoreLock> m_lock;
    // Open folders of the screens prepared: pages(-N) and cache(-N).
    std::map<int, int> m_pages;
    std::map<int, int> m_caches;
};
