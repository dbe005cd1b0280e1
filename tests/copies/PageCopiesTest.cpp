// The store of the pages' last good copies, on real files: a copy comes back
// as it was kept, private to the user; the store stays in its bound with the
// least recently shown going first and touches no file it did not make;
// nothing it meets stops the show; and it reads and writes only a folder
// that is the user's own from the cache home down, through the folder it
// opened first, whatever is swapped in later.
#include "TestSupport.h"
#include "copies/PageCopies.h"
#include "copies/logic/CopyRules.h"

#include <QDateTime>
#include <QImage>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <utime.h>

namespace {

const std::string kSaver = "Web Saver";
const std::string kItem = "http://example.org/";

QImage Picture(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

int ModeOf(const std::string &path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TPageCopies StoreIn(const std::string &cacheHome, size_t mostCopies = TPageCopies::kMostCopies)
{
    return TPageCopies(QString::fromStdString(cacheHome), QString::fromStdString(kSaver), mostCopies);
}

std::string StoreFolder(const std::string &cacheHome)
{
    return cacheHome + "/websaver/" + kSaver + "/copies";
}

// Every file below folder with its bytes, links as their targets.
std::map<std::string, std::string> Listing(const std::string &folder)
{
    std::map<std::string, std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        found[entry.path()] = entry.is_symlink()      ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                              : entry.is_regular_file() ? testsupport::ReadFile(entry.path())
                                                        : "folder";
    return found;
}

// How many of the store's reports standard error held.
size_t Reports(const std::string &errors)
{
    size_t count = 0;
    for (size_t at = errors.find("websaver: page copies: "); at != std::string::npos;
         at = errors.find("websaver: page copies: ", at + 1))
        ++count;
    return count;
}

} // namespace

TEST(PageCopies, ACopyComesBackAsKeptAndPrivate)
{
    testsupport::TempFolder temp;
    const std::string cache = temp / "cache";
    TPageCopies copies = StoreIn(cache);
    const std::string folder = StoreFolder(cache);
    EXPECT_EQ(copies.Folder().toStdString(), folder);
    const QImage picture = Picture(320, 200, qRgb(200, 30, 30));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(copies.Save(kItem, picture));

    const auto copy = copies.Take(kItem, QSize(320, 200));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->picture.convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_GE(copy->copied.toSecsSinceEpoch(), before);
    EXPECT_LE(copy->copied.toSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch());
    for (const std::string &made : {cache + "/websaver", cache + "/websaver/" + kSaver, folder})
        EXPECT_EQ(ModeOf(made), 0700) << made;
    EXPECT_EQ(ModeOf(folder + "/" + copies::CopyFileName(kItem, 320, 200)), 0600);
    // Another screen size, another item: none.
    EXPECT_FALSE(copies.Take(kItem, QSize(640, 400)).has_value());
    EXPECT_FALSE(copies.Take("http://example.org/other", QSize(320, 200)).has_value());
    // Nothing half-written is left beside it.
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        EXPECT_TRUE(copies::IsCopyFileName(entry.path().filename().string())) << entry.path();

    // A folder of the user's that others may read is made private.
    const std::string open = temp / "open";
    std::filesystem::create_directories(StoreFolder(open));
    chmod(StoreFolder(open).c_str(), 0755);
    ASSERT_TRUE(StoreIn(open).Save(kItem, picture));
    EXPECT_EQ(ModeOf(StoreFolder(open)), 0700);
}

TEST(PageCopies, ThreeHundredItemsFillTheStoreNoFurtherThanItsBound)
{
    testsupport::TempFolder temp;
    const std::string cache = temp / "cache";
    const std::string folder = StoreFolder(cache);
    TPageCopies copies = StoreIn(cache);
    // Not the store's: left alone, however old, even with a name close to
    // the store's own.
    const std::vector<std::string> foreign = {"notes.txt", "0123456789abcdef- 5x5.png", "0123456789abcdef-+5x5.png",
                                              "0123456789ABCDEF-5x5.png", "0123456789abcdef-05x5.png"};
    for (const std::string &name : foreign) {
        testsupport::WriteFile(folder + "/" + name, "the user's own");
        const struct utimbuf longAgo {1000000, 1000000};
        utime((folder + "/" + name).c_str(), &longAgo);
    }
    const QImage picture = Picture(64, 40, qRgb(10, 120, 40));
    for (int item = 0; item < 300; ++item)
        ASSERT_TRUE(copies.Save("http://example.org/" + std::to_string(item), picture)) << item;
    size_t kept = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        kept += copies::IsCopyFileName(entry.path().filename().string());
    EXPECT_EQ(kept, TPageCopies::kMostCopies);
    for (const std::string &name : foreign)
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
    EXPECT_TRUE(copies.Take("http://example.org/299", picture.size()).has_value()) << "the newest stays";
    EXPECT_FALSE(copies.Take("http://example.org/0", picture.size()).has_value()) << "the oldest went";

    // A copy shown counts as recent: it outlives those saved before it.
    TPageCopies small = StoreIn(temp / "small", 3);
    for (const char *item : {"http://a.example/", "http://b.example/", "http://c.example/"})
        ASSERT_TRUE(small.Save(item, picture));
    ASSERT_TRUE(small.Take("http://a.example/", picture.size()).has_value());
    ASSERT_TRUE(small.Save("http://d.example/", picture));
    EXPECT_TRUE(small.Take("http://a.example/", picture.size()).has_value());
    EXPECT_FALSE(small.Take("http://b.example/", picture.size()).has_value());
}

TEST(PageCopies, NothingItMeetsStopsTheShow)
{
    testsupport::TempFolder temp;
    const QImage picture = Picture(32, 20, qRgb(1, 2, 3));

    // A folder that cannot be made: a file is in its place.
    testsupport::WriteFile(temp / "blocked/websaver", "a file");
    TPageCopies blocked = StoreIn(temp / "blocked");
    EXPECT_FALSE(blocked.Save(kItem, picture));
    EXPECT_FALSE(blocked.Take(kItem, picture.size()).has_value());

    // No cache folder at all.
    TPageCopies nowhere = StoreIn("");
    EXPECT_FALSE(nowhere.Save(kItem, picture));
    EXPECT_FALSE(nowhere.Take(kItem, picture.size()).has_value());

    const std::string cache = temp / "cache";
    const std::string path = StoreFolder(cache) + "/" + copies::CopyFileName(kItem, 32, 20);
    // A FIFO in a copy's place is passed over at once (checked in a child
    // process of its own, which a blocking open would hold to its bound).
    std::filesystem::create_directories(StoreFolder(cache));
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(testsupport::ResultInChild([&] { return StoreIn(cache).Take(kItem, picture.size()) ? 1 : 0; }, 10), 0);
    std::filesystem::remove(path);

    TPageCopies copies = StoreIn(cache);
    ASSERT_TRUE(copies.Save(kItem, picture));
    // A link in a copy's place is not followed.
    testsupport::WriteFile(temp / "elsewhere.png", testsupport::ReadFile(path));
    std::filesystem::remove(path);
    std::filesystem::create_symlink(temp / "elsewhere.png", path);
    EXPECT_FALSE(copies.Take(kItem, picture.size()).has_value());
    std::filesystem::remove(path);
    // A folder the user may not write (not for root, who may).
    if (geteuid() != 0) {
        const std::string locked = temp / "locked";
        TPageCopies lockedCopies = StoreIn(locked);
        ASSERT_TRUE(lockedCopies.Save(kItem, picture));
        chmod(StoreFolder(locked).c_str(), 0500);
        EXPECT_FALSE(lockedCopies.Save(kItem, picture));
        EXPECT_TRUE(lockedCopies.Take(kItem, picture.size()).has_value());
        chmod(StoreFolder(locked).c_str(), 0700);
    }
}

TEST(PageCopies, ADamagedCopyIsReportedOnceAndRemoved)
{
    testsupport::TempFolder temp;
    const QImage picture = Picture(32, 20, qRgb(1, 2, 3));
    TPageCopies copies = StoreIn(temp / "cache");
    const std::string path = StoreFolder(temp / "cache") + "/" + copies::CopyFileName(kItem, 32, 20);
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"no picture at all", std::string(500, '\x55')},
        {"a picture cut short", ""},
        {"a picture of another size", ""},
        {"a picture with a byte changed", ""},
    };
    ASSERT_TRUE(copies.Save(kItem, picture));
    cases[1].bytes = testsupport::ReadFile(path).substr(0, 60);
    ASSERT_TRUE(copies.Save(kItem, Picture(16, 10, qRgb(1, 2, 3))));
    cases[2].bytes = testsupport::ReadFile(StoreFolder(temp / "cache") + "/" + copies::CopyFileName(kItem, 16, 10));
    cases[3].bytes = testsupport::ReadFile(path);
    cases[3].bytes[cases[3].bytes.size() / 2] ^= 0x40;
    for (const Case &c : cases) {
        // Each case its own item, whose report is its own.
        const std::string item = kItem + c.what;
        const std::string damaged = StoreFolder(temp / "cache") + "/" + copies::CopyFileName(item, 32, 20);
        testsupport::WriteFile(damaged, c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(copies.Take(item, picture.size()).has_value()) << c.what;
        EXPECT_FALSE(copies.Take(item, picture.size()).has_value()) << c.what;
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(std::filesystem::exists(damaged)) << c.what << ": not removed";
        EXPECT_EQ(Reports(errors), 1u) << c.what << ":\n" << errors;
        EXPECT_EQ(errors.find("libpng"), std::string::npos) << c.what << ":\n" << errors;
        // The next good load takes it again.
        ASSERT_TRUE(copies.Save(item, picture)) << c.what;
        EXPECT_TRUE(copies.Take(item, picture.size()).has_value()) << c.what;
    }
}

// A store that is not the user's own from the cache home down: nothing read
// from it or written to it, and one message.
TEST(PageCopies, AStoreNotTheUsersOwnIsNotUsed)
{
    const QImage picture = Picture(32, 20, qRgb(1, 2, 3));
    struct Case {
        const char *what;
        // Puts the store's folder at the named step in place, given the
        // cache home and a bait folder holding a store with a copy.
        std::function<void(const std::string &cache, const std::string &bait)> make;
        bool needsRoot;
    } cases[] = {
        {"copies is a link",
         [](const std::string &cache, const std::string &bait) {
             std::filesystem::create_directories(cache + "/websaver/" + kSaver);
             std::filesystem::create_directory_symlink(StoreFolder(bait), StoreFolder(cache));
         },
         false},
        {"the saver's folder is a link",
         [](const std::string &cache, const std::string &bait) {
             std::filesystem::create_directories(cache + "/websaver");
             std::filesystem::create_directory_symlink(bait + "/websaver/" + kSaver, cache + "/websaver/" + kSaver);
         },
         false},
        {"websaver is a link",
         [](const std::string &cache, const std::string &bait) {
             std::filesystem::create_directories(cache);
             std::filesystem::create_directory_symlink(bait + "/websaver", cache + "/websaver");
         },
         false},
        {"copies is another user's",
         [](const std::string &cache, const std::string &bait) {
             std::filesystem::create_directories(cache + "/websaver/" + kSaver);
             std::filesystem::rename(StoreFolder(bait), StoreFolder(cache));
             if (chown(StoreFolder(cache).c_str(), 65534, 65534) != 0)
                 ADD_FAILURE() << "cannot give the folder away";
             chmod(StoreFolder(cache).c_str(), 0755);
             std::filesystem::create_directory_symlink(StoreFolder(cache), StoreFolder(bait));
         },
         true},
        {"the cache home is another user's",
         [](const std::string &cache, const std::string &bait) {
             std::filesystem::rename(bait, cache);
             if (chown(cache.c_str(), 65534, 65534) != 0)
                 ADD_FAILURE() << "cannot give the folder away";
             std::filesystem::create_directory_symlink(cache, bait);
         },
         true},
    };
    for (const Case &c : cases) {
        if (c.needsRoot && geteuid() != 0)
            continue; // only root can make a folder another user's
        testsupport::TempFolder temp;
        const std::string cache = temp / "cache", bait = temp / "bait";
        ASSERT_TRUE(StoreIn(bait).Save(kItem, picture)) << c.what;
        c.make(cache, bait);
        const auto before = Listing(temp.path());
        testing::internal::CaptureStderr();
        TPageCopies copies = StoreIn(cache);
        EXPECT_FALSE(copies.Take(kItem, picture.size()).has_value()) << c.what << ": its copy was read";
        EXPECT_FALSE(copies.Save(kItem, picture)) << c.what;
        EXPECT_FALSE(copies.Save("http://example.org/more", picture)) << c.what;
        EXPECT_FALSE(copies.Take(kItem, picture.size()).has_value()) << c.what;
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Listing(temp.path()), before) << c.what << ": something was written";
        EXPECT_EQ(Reports(errors), 1u) << c.what << ":\n" << errors;
    }
}

TEST(PageCopies, AFolderSwappedInLaterIsNeitherReadNorWritten)
{
    testsupport::TempFolder temp;
    const QImage picture = Picture(32, 20, qRgb(1, 2, 3));
    const std::string cache = temp / "cache", bait = temp / "bait";
    ASSERT_TRUE(StoreIn(bait).Save("http://bait.example/", picture));
    const auto baited = Listing(bait);

    TPageCopies copies = StoreIn(cache);
    ASSERT_TRUE(copies.Save(kItem, picture));
    // copies moved aside and a link to the bait put in its place, and then
    // websaver too: the store still reads and writes the folder it opened.
    std::filesystem::rename(StoreFolder(cache), temp / "moved");
    std::filesystem::create_directory_symlink(StoreFolder(bait), StoreFolder(cache));
    ASSERT_TRUE(copies.Save("http://example.org/second", picture));
    std::filesystem::rename(cache + "/websaver", temp / "moved-websaver");
    std::filesystem::create_directory_symlink(bait + "/websaver", cache + "/websaver");
    ASSERT_TRUE(copies.Save("http://example.org/third", picture));
    EXPECT_TRUE(copies.Take(kItem, picture.size()).has_value());
    EXPECT_FALSE(copies.Take("http://bait.example/", picture.size()).has_value());
    EXPECT_EQ(Listing(bait), baited);
    for (const char *item : {"http://example.org/second", "http://example.org/third"})
        EXPECT_TRUE(std::filesystem::exists(temp / "moved/" + copies::CopyFileName(item, 32, 20))) << item;
}
