// A saver's web store: what its pages keep from show to show (cookies,
// local storage, databases) and its disk cache, per user and per saver. The
// shows of a saver share it; its sign-in window has it alone.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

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
    // storageName, for use, and holds it until destroyed.
    TSaverStore(const std::string &storageName, TUse use);
    ~TSaverStore();
    TSaverStore(const TSaverStore &) = delete;
    TSaverStore &operator=(const TSaverStore &) = delete;

    TOutcome Outcome() const { return m_outcome; }
    // One line for the user, saying why the store is busy or refused, or
    // what was found and mended on opening; empty when there is nothing to say.
    const std::string &Message() const { return m_message; }

    // Where the browser of a screen keeps its pages' storage (0: the first
    // screen, and the sign-in window) and its disk cache; empty unless
    // opened.
    QString DataFolder(int screen) const;
    QString CacheFolder(int screen) const;
    // The bound of each disk cache.
    static constexpr int64_t kCacheBytes = 80 * 1024 * 1024;

    // Empties the store: every cookie, every page's storage and the cache,
    // of this saver only. False, with error set, when something could not be
    // removed.
    bool Forget(std::string &error);

private:
    std::string m_storageName;
    TUse m_use;
    TOutcome m_outcome = TOutcome::Refused;
    std::string m_message;
};
