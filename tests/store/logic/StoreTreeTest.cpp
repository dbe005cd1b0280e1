/*
 * Tests the store's tree helpers on a page storage made in a temporary folder. Besides files and
 * folders, that storage holds a link to an outside folder, a link to an outside file and a FIFO.
 * The checks cover copying, emptying, stripping special entries, tightening modes, judging caches
 * and judging SQLite databases. Each helper gets an open folder descriptor, so every test opens
 * the folder first and closes it at the end. The "bait" folder sits outside the storage and must
 * come through every call unchanged, which shows that no helper follows a link.
 */
#include "TestSupport.h"
#include "store/logic/StoreTree.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

// O_CLOEXEC keeps the descriptor out of any process that the code under test might start.
int OpenFolder(const std::string &path)
{
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// lstat gives a link's own mode rather than its target's. The mask keeps only the permission bits.
mode_t ModeOf(const std::string &path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A page's storage as the engine leaves it, with what does not belong in
// a copy: a link to a bait outside, a FIFO.
void MakeStorage(const TempFolder &temp, const std::string &pages)
{
    // The nested path means WriteFile has to create "Local Storage/leveldb" before it writes the
    // file.
    WriteFile(pages + "/Cookies", "cookies");
    WriteFile(pages + "/Local Storage/leveldb/000003.log", "local storage");
    WriteFile(temp / "bait/secret", "secret");
    // A link to a folder outside the storage; following it would reach "bait/secret".
    ASSERT_EQ(symlink((temp / "bait").c_str(), (pages + "/linked").c_str()), 0);
    // A link to a file, one level down, so the helpers must meet it while walking into subfolders.
    ASSERT_EQ(symlink((temp / "bait/secret").c_str(), (pages + "/Local Storage/linked-file").c_str()), 0);
    // A FIFO would block anyone who opened it to read it as a file.
    ASSERT_EQ(mkfifo((pages + "/fifo").c_str(), 0600), 0);
}

} // namespace

TEST(StoreTree, CopyTakesFilesAndFoldersOnlyAndReplacesTheOldCopyWhole)
{
    TempFolder temp;
    const std::string pages = temp / "data/pages";
    MakeStorage(temp, pages);
    // An old copy with a file the source lacks; the copy must replace that folder rather than
    // merge into it.
    WriteFile(temp / "data/pages-2/old", "from an earlier show");
    const int from = OpenFolder(pages);
    const int parent = OpenFolder(temp / "data");
    // Copies the tree behind the descriptor "from" into "pages-2" inside "parent".
    ASSERT_TRUE(store::CopyTree(from, parent, "pages-2"));

    const std::string copy = temp / "data/pages-2";
    EXPECT_EQ(ReadFile(copy + "/Cookies"), "cookies");
    EXPECT_EQ(ReadFile(copy + "/Local Storage/leveldb/000003.log"), "local storage");
    EXPECT_EQ(ModeOf(copy + "/Cookies"), 0600u);
    EXPECT_EQ(ModeOf(copy + "/Local Storage"), 0700u);
    EXPECT_EQ(ModeOf(copy), 0700u);
    // symlink_status does not follow links, so a link left in the copy counts as existing even
    // when its target is gone.
    for (const char *left : {"/old", "/linked", "/Local Storage/linked-file", "/fifo"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy + left))) << left;
    // Nothing of the copy's making stays beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(temp / "data"))
        ++entries;
    // Exactly "pages" and "pages-2" are left; a temporary or renamed-away folder left beside them
    // would make three.
    EXPECT_EQ(entries, 2u);
    // A first copy, where there was none.
    ASSERT_TRUE(store::CopyTree(from, parent, "pages-3"));
    EXPECT_EQ(ReadFile(temp / "data/pages-3/Cookies"), "cookies");
    close(from);
    close(parent);
}

TEST(StoreTree, EmptyingRemovesLinksNeverWhatTheyPointAt)
{
    TempFolder temp;
    const std::string pages = temp / "pages";
    MakeStorage(temp, pages);
    const int folder = OpenFolder(pages);
    EXPECT_TRUE(store::EmptyFolder(folder));
    EXPECT_TRUE(std::filesystem::is_empty(pages));
    // The secret outside is still readable, so emptying removed the links themselves and did not
    // descend through "linked".
    EXPECT_EQ(ReadFile(temp / "bait/secret"), "secret");
    close(folder);
}

TEST(StoreTree, LinksAndFifosAreRemovedFilesAndFoldersStay)
{
    TempFolder temp;
    const std::string pages = temp / "pages";
    MakeStorage(temp, pages);
    const int folder = OpenFolder(pages);
    // The count is the three entries MakeStorage planted: "linked", "Local Storage/linked-file"
    // and "fifo".
    EXPECT_EQ(store::RemoveSpecialEntries(folder), 3);
    for (const char *gone : {"/linked", "/Local Storage/linked-file", "/fifo"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pages + gone))) << gone;
    EXPECT_EQ(ReadFile(pages + "/Cookies"), "cookies");
    EXPECT_EQ(ReadFile(pages + "/Local Storage/leveldb/000003.log"), "local storage");
    EXPECT_EQ(ReadFile(temp / "bait/secret"), "secret");
    // A second pass finds nothing, so the first pass left no special entry behind.
    EXPECT_EQ(store::RemoveSpecialEntries(folder), 0);
    close(folder);
}

TEST(StoreTree, NoFileAtAName)
{
    TempFolder temp;
    const std::string pages = temp / "pages";
    MakeStorage(temp, pages);
    const int folder = OpenFolder(pages);
    struct Case {
        const char *name;
        bool noFile;
    } cases[] = {{"Cookies", false}, {"Missing", false}, {"Local Storage", true}, {"linked", true}, {"fifo", true}};
    for (const Case &c : cases)
        EXPECT_EQ(store::IsThereButNoFile(folder, c.name), c.noFile) << c.name;
    close(folder);
}

TEST(StoreTree, TightenMakesFilesAndFoldersPrivateButNotWhatLinksPointAt)
{
    TempFolder temp;
    const std::string pages = temp / "pages";
    MakeStorage(temp, pages);
    // Loosened modes first, so that Tighten has something to change; the bait is loosened as well,
    // to show that links are not followed.
    chmod((pages + "/Cookies").c_str(), 0644);
    chmod((pages + "/Local Storage").c_str(), 0755);
    chmod((temp / "bait/secret").c_str(), 0644);
    const int folder = OpenFolder(pages);
    store::Tighten(folder);
    EXPECT_EQ(ModeOf(pages + "/Cookies"), 0600u);
    EXPECT_EQ(ModeOf(pages + "/Local Storage"), 0700u);
    EXPECT_EQ(ModeOf(pages + "/Local Storage/leveldb/000003.log"), 0600u);
    // The bait keeps 0644 although "linked" points at its folder.
    EXPECT_EQ(ModeOf(temp / "bait/secret"), 0644u);
    close(folder);
}

TEST(StoreTree, ACacheWithAnythingButFilesAndFoldersIsUnusable)
{
    TempFolder temp;
    WriteFile(temp / "cache/Cache_Data/index", "index");
    const int folder = OpenFolder(temp / "cache");
    // A tree of plain files and folders only is usable.
    EXPECT_FALSE(store::HasUnusableParts(folder));
    ASSERT_EQ(mkfifo((temp / "cache/Cache_Data/f_000001").c_str(), 0600), 0);
    EXPECT_TRUE(store::HasUnusableParts(folder));
    close(folder);
}

TEST(StoreTree, DamagedDatabases)
{
    TempFolder temp;
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open((temp / "Good").c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "CREATE TABLE cookies(name TEXT); INSERT INTO cookies VALUES('a');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    // 4096 bytes of 'x' lack the SQLite header, so this is no database at all.
    WriteFile(temp / "Garbage", std::string(4096, 'x'));
    // A database whose pages were overwritten past its header.
    std::string torn = ReadFile(temp / "Good");
    // SQLite's header takes the first 100 bytes. Only what follows it is overwritten, so the file
    // still looks like a database until its pages are read.
    for (size_t i = 100; i < torn.size(); ++i)
        torn[i] = static_cast<char>(i * 7);
    WriteFile(temp / "Torn", torn);
    ASSERT_EQ(symlink((temp / "Garbage").c_str(), (temp / "Linked").c_str()), 0);

    const int folder = OpenFolder(temp.path());
    struct Case {
        const char *name;
        bool damaged;
    } cases[] = {{"Good", false}, {"Garbage", true}, {"Torn", true}, {"Missing", false}, {"Linked", false}};
    for (const Case &c : cases)
        EXPECT_EQ(store::DatabaseDamaged(folder, c.name), c.damaged) << c.name;

    // One that the engine holds alone, in the midst of a write, is not
    // judged, and is left as it is.
    ASSERT_EQ(sqlite3_open((temp / "Good").c_str(), &database), SQLITE_OK);
    // Exclusive locking mode with an open write transaction keeps every other connection out of
    // the file.
    ASSERT_EQ(sqlite3_exec(database, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO cookies VALUES('b');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The held database is reported as not damaged.
    EXPECT_FALSE(store::DatabaseDamaged(folder, "Good"));
    // The commit still succeeds, so the check neither changed the file nor broke the engine's
    // lock.
    EXPECT_EQ(sqlite3_exec(database, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);
    close(folder);
}
