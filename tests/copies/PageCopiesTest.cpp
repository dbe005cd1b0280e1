// The store of the pages' last good copies, on real files: a copy comes back
// as it was kept, private to the user; the store stays in its bound with the
// least recently shown going first; and nothing it meets stops the show.
#include "TestSupport.h"
#include "copies/PageCopies.h"
#include "copies/logic/CopyRules.h"

#include <QDateTime>
#include <QImage>

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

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

} // namespace

TEST(PageCopies, ACopyComesBackAsKeptAndPrivate)
{
    testsupport::TempFolder temp;
    const std::string folder = temp / "cache/websaver/Web Saver/copies";
    TPageCopies copies(QString::fromStdString(folder));
    const QImage picture = Picture(320, 200, qRgb(200, 30, 30));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(copies.Save("http://example.org/", picture));

    const auto copy = copies.Take("http://example.org/", QSize(320, 200));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->picture.convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_GE(copy->copied.toSecsSinceEpoch(), before);
    EXPECT_LE(copy->copied.toSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(ModeOf(folder), 0700);
    EXPECT_EQ(ModeOf(folder + "/" + copies::CopyFileName("http://example.org/", 320, 200)), 0600);
    // Another screen size, another item: none.
    EXPECT_FALSE(copies.Take("http://example.org/", QSize(640, 400)).has_value());
    EXPECT_FALSE(copies.Take("http://example.org/other", QSize(320, 200)).has_value());
    // Nothing half-written is left beside it.
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        EXPECT_TRUE(copies::IsCopyFileName(entry.path().filename().string())) << entry.path();
}

TEST(PageCopies, ThreeHundredItemsFillTheStoreNoFurtherThanItsBound)
{
    testsupport::TempFolder temp;
    const std::string folder = temp / "copies";
    TPageCopies copies(QString::fromStdString(folder));
    std::filesystem::create_directories(folder);
    testsupport::WriteFile(folder + "/notes.txt", "the user's own"); // not the store's: left alone
    const QImage picture = Picture(64, 40, qRgb(10, 120, 40));
    for (int item = 0; item < 300; ++item)
        ASSERT_TRUE(copies.Save("http://example.org/" + std::to_string(item), picture)) << item;
    size_t kept = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        kept += copies::IsCopyFileName(entry.path().filename().string());
    EXPECT_EQ(kept, TPageCopies::kMostCopies);
    EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));
    EXPECT_TRUE(copies.Take("http://example.org/299", picture.size()).has_value()) << "the newest stays";
    EXPECT_FALSE(copies.Take("http://example.org/0", picture.size()).has_value()) << "the oldest went";

    // A copy shown counts as recent: it outlives those saved before it.
    TPageCopies small(QString::fromStdString(temp / "small"), 3);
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
    testsupport::WriteFile(temp / "blocked", "a file");
    TPageCopies blocked(QString::fromStdString(temp / "blocked/copies"));
    EXPECT_FALSE(blocked.Save("http://example.org/", picture));
    EXPECT_FALSE(blocked.Take("http://example.org/", picture.size()).has_value());

    // No cache folder at all.
    TPageCopies nowhere{QString()};
    EXPECT_FALSE(nowhere.Save("http://example.org/", picture));
    EXPECT_FALSE(nowhere.Take("http://example.org/", picture.size()).has_value());

    const std::string folder = temp / "copies";
    TPageCopies copies(QString::fromStdString(folder));
    ASSERT_TRUE(copies.Save("http://example.org/", picture));
    const std::string path = folder + "/" + copies::CopyFileName("http://example.org/", 32, 20);
    // Damaged: passed over, and the next good load writes it anew.
    testsupport::WriteFile(path, std::string(500, '\x55'));
    EXPECT_FALSE(copies.Take("http://example.org/", picture.size()).has_value());
    ASSERT_TRUE(copies.Save("http://example.org/", picture));
    EXPECT_TRUE(copies.Take("http://example.org/", picture.size()).has_value());
    // A link in a copy's place is not followed.
    std::filesystem::remove(path);
    testsupport::WriteFile(temp / "elsewhere.png", "");
    std::filesystem::create_symlink(temp / "elsewhere.png", path);
    EXPECT_FALSE(copies.Take("http://example.org/", picture.size()).has_value());
    // A folder the user may not write (not for root, who may).
    if (geteuid() != 0) {
        const std::string locked = temp / "locked";
        TPageCopies lockedCopies(QString::fromStdString(locked));
        ASSERT_TRUE(lockedCopies.Save("http://example.org/", picture));
        chmod(locked.c_str(), 0500);
        EXPECT_FALSE(lockedCopies.Save("http://example.org/", picture));
        EXPECT_TRUE(lockedCopies.Take("http://example.org/", picture.size()).has_value());
        chmod(locked.c_str(), 0700);
    }
}
