// A saver's store on real folders: refused where it is not the user's own,
// busy while the other use holds it, mended where it is damaged, copied to
// the other screens, and forgotten for its saver alone.
#include "TestSupport.h"
#include "store/SaverStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;
using TUse = TSaverStore::TUse;
using TOutcome = TSaverStore::TOutcome;

namespace {

// A data home and a cache home of the test's own.
class Homes {
public:
    // Points both XDG homes at folders under a fresh temporary folder, overwriting any value, so
    // every store in the test resolves there. The variables are process-wide, so the latest Homes
    // wins.
    Homes()
    {
        setenv("XDG_DATA_HOME", data().c_str(), 1);
        setenv("XDG_CACHE_HOME", cache().c_str(), 1);
    }
    std::string data() const { return m_temp / "data"; }
    std::string cache() const { return m_temp / "cache"; }
    // The layout is data/websaver/<saver>/<leaf>; "pages" is the first screen's leaf, "pages-N"
    // another screen's.
    std::string pages(const std::string &saver, const std::string &leaf = "pages") const
    {
        return data() + "/websaver/" + saver + "/" + leaf;
    }
    std::string caches(const std::string &saver, const std::string &leaf = "cache") const
    {
        return cache() + "/websaver/" + saver + "/" + leaf;
    }
    const TempFolder &temp() const { return m_temp; }

private:
    TempFolder m_temp;
};

// symlink_status does not follow links, so a link or a dangling link counts as existing, where
// exists(path) alone would follow it.
bool Exists(const std::string &path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

} // namespace

// A Show store hands out the first screen's folders at once. Another screen's folders stay empty
// until PrepareScreen creates them. Each created folder has mode 0700, and the 07777 mask also
// checks the special bits.
TEST(SaverStore, OpensPrivateFoldersPerSaverAndScreen)
{
    Homes homes;
    TSaverStore store("Cams", TUse::Show, "Cams");
    ASSERT_EQ(store.Outcome(), TOutcome::Opened) << store.Message();
    EXPECT_EQ(store.Message(), "");
    EXPECT_EQ(store.DataFolder(0).toStdString(), homes.pages("Cams"));
    EXPECT_EQ(store.CacheFolder(0).toStdString(), homes.caches("Cams"));
    // Another screen's folders exist once prepared.
    EXPECT_TRUE(store.DataFolder(2).isEmpty());
    ASSERT_TRUE(store.PrepareScreen(2));
    EXPECT_EQ(store.DataFolder(2).toStdString(), homes.pages("Cams", "pages-2"));
    EXPECT_EQ(store.CacheFolder(2).toStdString(), homes.caches("Cams", "cache-2"));
    for (const std::string &folder : {homes.pages("Cams"), homes.caches("Cams"), homes.pages("Cams", "pages-2")}) {
        struct stat status {};
        ASSERT_EQ(stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }
}

// For each place, a link to a bait folder stands in for the folder. Both uses must be refused,
// hand out no folder and fail PrepareScreen, and the bait must still hold only "kept".
TEST(SaverStore, ALinkOrAFileInPlaceIsRefusedAndLeftAlone)
{
    struct Case {
        const char *name;
        bool cacheSide;
        const char *step;
    } cases[] = {
        {"the saver's data folder", false, ""},
        {"its pages", false, "pages"},
        {"the saver's cache folder", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Homes homes;
        const std::string bait = homes.temp() / "bait";
        WriteFile(bait + "/kept", "kept");
        const std::string saverFolder = (c.cacheSide ? homes.cache() : homes.data()) + "/websaver/Cams";
        // An empty step makes the saver folder itself the link; otherwise its child is.
        const std::string link = *c.step ? saverFolder + "/" + c.step : saverFolder;
        std::filesystem::create_directories(std::filesystem::path(link).parent_path());
        ASSERT_EQ(symlink(bait.c_str(), link.c_str()), 0);
        TSaverStore store("Cams", TUse::Show, "Cams");
        EXPECT_EQ(store.Outcome(), TOutcome::Refused);
        EXPECT_EQ(store.Message(), link + " is a link, not the user's own folder: the show keeps nothing of its pages");
        EXPECT_TRUE(store.DataFolder(0).isEmpty());
        EXPECT_TRUE(store.CacheFolder(0).isEmpty());
        EXPECT_FALSE(store.PrepareScreen(1));
        // The sign-in use is refused as well, with a message naming what it cannot do.
        TSaverStore window("Cams", TUse::SignIn, "Cams");
        EXPECT_EQ(window.Outcome(), TOutcome::Refused);
        EXPECT_NE(window.Message().find("no sign-in window opens"), std::string::npos) << window.Message();
        std::vector<std::string> baitNames;
        for (const auto &entry : std::filesystem::directory_iterator(bait))
            baitNames.push_back(entry.path().filename().string());
        EXPECT_EQ(baitNames, std::vector<std::string>{"kept"});
    }
}

// The stores hold their claim while alive: the inner block's sign-in store makes the show busy,
// and its end frees it. Two show stores for separate screens coexist, and a running show makes the
// sign-in window busy. Another saver is never affected.
TEST(SaverStore, IsBusyForTheOtherUseAndFreeAfter)
{
    Homes homes;
    {
        TSaverStore window("Cams", TUse::SignIn, "Cams");
        ASSERT_EQ(window.Outcome(), TOutcome::Opened);
        TSaverStore show("Cams", TUse::Show, "Cams");
        EXPECT_EQ(show.Outcome(), TOutcome::Busy);
        EXPECT_EQ(show.Message(), "the sign-in window of \"Cams\" is open: the show starts when it is closed");
        EXPECT_TRUE(show.DataFolder(0).isEmpty());
        // Another saver's store is its own.
        EXPECT_EQ(TSaverStore("Other", TUse::Show).Outcome(), TOutcome::Opened);
    }
    TSaverStore show("Cams", TUse::Show, "Cams");
    TSaverStore otherMonitor("Cams", TUse::Show, "Cams");
    EXPECT_EQ(show.Outcome(), TOutcome::Opened);
    EXPECT_EQ(otherMonitor.Outcome(), TOutcome::Opened);
    TSaverStore window("Cams", TUse::SignIn, "Cams");
    EXPECT_EQ(window.Outcome(), TOutcome::Busy);
    EXPECT_EQ(window.Message(), "a show of \"Cams\" runs: the sign-in window opens when it has ended");
}

TEST(SaverStore, ADamagedCookieDatabaseOrCacheIsMadeAnewWithOneLine)
{
    Homes homes;
    // A cookie file of 8192 'x' bytes is not a valid database; the store is expected to delete it
    // and its journal while keeping Local Storage.
    WriteFile(homes.pages("Cams") + "/Cookies", std::string(8192, 'x'));
    WriteFile(homes.pages("Cams") + "/Cookies-journal", "journal");
    WriteFile(homes.pages("Cams") + "/Local Storage/leveldb/000003.log", "kept");
    {
        TSaverStore store("Cams", TUse::Show, "Cams");
        ASSERT_EQ(store.Outcome(), TOutcome::Opened);
        EXPECT_EQ(store.Message(), "the cookie store " + homes.pages("Cams")
                                       + " was damaged and is made anew: its pages start signed out");
        EXPECT_FALSE(Exists(homes.pages("Cams") + "/Cookies"));
        EXPECT_FALSE(Exists(homes.pages("Cams") + "/Cookies-journal"));
        EXPECT_EQ(ReadFile(homes.pages("Cams") + "/Local Storage/leveldb/000003.log"), "kept");
    }
    // A file where the cache's folder goes.
    std::filesystem::remove_all(homes.caches("Cams"));
    // A plain file where the cache folder belongs is replaced by a folder.
    WriteFile(homes.caches("Cams"), "not a folder");
    {
        TSaverStore store("Cams", TUse::Show, "Cams");
        ASSERT_EQ(store.Outcome(), TOutcome::Opened);
        EXPECT_EQ(store.Message(), "the disk cache " + homes.caches("Cams") + " was damaged and is made anew");
        EXPECT_TRUE(std::filesystem::is_directory(homes.caches("Cams")));
    }
    // Nothing is damaged any more, so the third open reports no message.
    TSaverStore store("Cams", TUse::Show, "Cams");
    EXPECT_EQ(store.Message(), "");
}

// Links and a FIFO in the engine's files must be removed with the "held links or special files"
// message. A folder where the cookie database belongs counts as damage instead. The bait's secret
// must stay unchanged in every case.
TEST(SaverStore, NoLinkOrFifoOrFolderIsLeftForTheEngineToOpen)
{
    // What the engine would follow out of the store, wait on for ever, or
    // fail to open as its cookie database every time.
    struct Case {
        const char *name;
        const char *entry;
        const char *kind; // "link", "fifo" or "folder"
        const char *message;
    } cases[] = {
        {"a link in the cookie database's place", "Cookies", "link", "held links or special files"},
        {"a link in its journal's place", "Network/Cookies-journal", "link", "held links or special files"},
        {"a link in place of the local storage", "Local Storage", "link", "held links or special files"},
        {"a FIFO in the cookie database's place", "Network/Cookies", "fifo", "held links or special files"},
        {"a folder in the cookie database's place", "Cookies", "folder", "was damaged and is made anew"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Homes homes;
        WriteFile(homes.pages("Cams") + "/Local Storage/leveldb/000003.log", "kept");
        WriteFile(homes.temp() / "bait/secret", "secret");
        const std::string entry = homes.pages("Cams") + "/" + c.entry;
        std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
        if (std::string(c.kind) == "link") {
            std::filesystem::remove_all(entry);
            ASSERT_EQ(symlink((homes.temp() / "bait/secret").c_str(), entry.c_str()), 0);
        } else if (std::string(c.kind) == "fifo") {
            ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
        } else {
            WriteFile(entry + "/inside", "inside");
        }
        TSaverStore store("Cams", TUse::Show, "Cams");
        ASSERT_EQ(store.Outcome(), TOutcome::Opened) << store.Message();
        EXPECT_NE(store.Message().find(homes.pages("Cams")), std::string::npos) << store.Message();
        EXPECT_NE(store.Message().find(c.message), std::string::npos) << store.Message();
        EXPECT_FALSE(Exists(entry));
        EXPECT_EQ(ReadFile(homes.temp() / "bait/secret"), "secret");
        if (std::string(c.entry) != "Local Storage") {
            EXPECT_EQ(ReadFile(homes.pages("Cams") + "/Local Storage/leveldb/000003.log"), "kept");
        }
    }
}

// PrepareScreen(1) must replace pages-1 with the first screen's storage: the stale file goes and
// the log takes the first screen's content.
TEST(SaverStore, OtherScreensStartFromTheFirstScreensStorage)
{
    Homes homes;
    WriteFile(homes.pages("Cams") + "/Local Storage/leveldb/000003.log", "signed in");
    WriteFile(homes.pages("Cams", "pages-1") + "/Local Storage/leveldb/000003.log", "an old sign-in");
    WriteFile(homes.pages("Cams", "pages-1") + "/stale", "stale");
    TSaverStore store("Cams", TUse::Show, "Cams");
    ASSERT_TRUE(store.PrepareScreen(1));
    EXPECT_EQ(ReadFile(homes.pages("Cams", "pages-1") + "/Local Storage/leveldb/000003.log"), "signed in");
    EXPECT_FALSE(Exists(homes.pages("Cams", "pages-1") + "/stale"));
}

// Both savers are given the same files. Forget must fail with an error for the Show use. For the
// SignIn use it empties this saver's first-screen folders and removes the other screens' folders,
// but keeps the copies folder and the lock file. The other saver is left untouched.
TEST(SaverStore, ForgetEmptiesThisSaversStoreAndNothingElse)
{
    Homes homes;
    for (const char *saver : {"Cams", "Other"}) {
        WriteFile(homes.pages(saver) + "/Cookies", "cookies");
        WriteFile(homes.pages(saver, "pages-2") + "/Cookies", "cookies");
        WriteFile(homes.caches(saver) + "/Cache_Data/index", "index");
        WriteFile(homes.caches(saver, "cache-3") + "/Cache_Data/index", "index");
        WriteFile(homes.caches(saver, "copies") + "/page.png", "picture");
    }
    {
        TSaverStore show("Cams", TUse::Show);
        std::string error;
        EXPECT_FALSE(show.Forget(error));
        EXPECT_FALSE(error.empty());
    }
    TSaverStore window("Cams", TUse::SignIn);
    ASSERT_EQ(window.Outcome(), TOutcome::Opened);
    std::string error;
    ASSERT_TRUE(window.Forget(error)) << error;
    EXPECT_TRUE(std::filesystem::is_empty(homes.pages("Cams")));
    EXPECT_TRUE(std::filesystem::is_empty(homes.caches("Cams")));
    EXPECT_FALSE(Exists(homes.pages("Cams", "pages-2")));
    EXPECT_FALSE(Exists(homes.caches("Cams", "cache-3")));
    EXPECT_EQ(ReadFile(homes.caches("Cams", "copies") + "/page.png"), "picture");
    // The lock file under the saver's data folder survives Forget.
    EXPECT_TRUE(Exists(homes.data() + "/websaver/Cams/lock"));
    for (const std::string &kept : {homes.pages("Other") + "/Cookies", homes.pages("Other", "pages-2") + "/Cookies",
                                    homes.caches("Other") + "/Cache_Data/index",
                                    homes.caches("Other", "cache-3") + "/Cache_Data/index"})
        EXPECT_TRUE(Exists(kept)) << kept;
}
