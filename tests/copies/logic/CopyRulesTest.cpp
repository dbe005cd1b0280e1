// Which items get a copy, of which site a page may be kept, the copies'
// file names, which go when the store is full, and the note of their age.
#include "copies/logic/CopyRules.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace copies;

TEST(CopyRules, OnlyWebAddressesGetCopies)
{
    EXPECT_TRUE(IsWebAddress("http://example.org/"));
    EXPECT_TRUE(IsWebAddress("HTTPS://Example.org"));
    for (const char *item : {"/home/me/page.html", "file:///home/me/page.html", "page.html", "ftp://example.org/",
                             "http://", "javascript:alert(1)", ""})
        EXPECT_FALSE(IsWebAddress(item)) << item;
}

TEST(CopyRules, APageIsKeptOnlyOfTheItemsOwnSite)
{
    struct Case {
        const char *item, *shown;
        bool same;
    } cases[] = {
        {"http://example.org/a", "http://example.org/b?x#y", true},
        {"http://Example.ORG/", "http://example.org:80/", true},
        {"https://example.org/", "https://example.org:443/next", true},
        {"http://example.org/", "https://example.org/", false}, // another scheme
        {"http://example.org/", "http://example.org:8080/", false},
        {"http://example.org/", "http://other.example/", false}, // redirected elsewhere
        {"http://example.org/", "http://example.org.evil.example/", false},
        {"http://user@example.org/", "http://example.org/", true},
        {"http://[::1]:8080/", "http://[::1]:8080/x", true},
        {"http://[::1]/", "http://[::1]:8080/", false},
        {"http://example.org/", "about:blank", false},
        {"/local/page.html", "/local/page.html", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SameSite(c.item, c.shown), c.same) << c.item << " / " << c.shown;
}

TEST(CopyRules, OneFilePerItemAndScreenSize)
{
    const std::string name = CopyFileName("http://example.org/", 1280, 800);
    EXPECT_TRUE(IsCopyFileName(name)) << name;
    EXPECT_EQ(name.substr(16), "-1280x800.png");
    EXPECT_EQ(name, CopyFileName("http://example.org/", 1280, 800));
    EXPECT_NE(name, CopyFileName("http://example.org/", 1024, 768));
    EXPECT_NE(name, CopyFileName("http://example.org/x", 1280, 800));
    // Only names it makes: the store removes nothing else.
    for (const char *other : {"notes.txt", "0123456789abcdef-1x1.png.new", "0123456789abcdeg-1x1.png",
                              "0123456789abcdef-0x1.png", "0123456789abcdef-1x1.pngx", "../x-1x1.png", ""})
        EXPECT_FALSE(IsCopyFileName(other)) << other;
}

TEST(CopyRules, TheLeastRecentlyShownGoFirst)
{
    const std::vector<TCopyFile> files = {
        {"a", 10, 5}, {"b", 10, 1}, {"c", 10, 9}, {"d", 10, 3},
    };
    EXPECT_EQ(CopiesToRemove(files, 4, 100), std::vector<std::string>{});
    EXPECT_EQ(CopiesToRemove(files, 2, 100), (std::vector<std::string>{"d", "b"}));
    EXPECT_EQ(CopiesToRemove(files, 10, 25), (std::vector<std::string>{"d", "b"}));
    // One copy larger than the whole bound is not kept.
    EXPECT_EQ(CopiesToRemove({{"huge", 1000, 9}, {"small", 1, 1}}, 10, 100), std::vector<std::string>{"huge"});
    EXPECT_EQ(CopiesToRemove(files, 0, 100).size(), 4u);
}

TEST(CopyRules, TheNoteSaysHowOldTheCopyIs)
{
    setenv("TZ", "UTC", 1);
    tzset();
    auto at = [](int year, int month, int day, int hour, int minute) {
        std::tm time{};
        time.tm_year = year - 1900;
        time.tm_mon = month - 1;
        time.tm_mday = day;
        time.tm_hour = hour;
        time.tm_min = minute;
        return timegm(&time);
    };
    const std::time_t now = at(2026, 12, 14, 9, 30);
    EXPECT_EQ(AgeNote(at(2026, 12, 14, 9, 5), now), "copy of 09:05");
    EXPECT_EQ(AgeNote(at(2026, 12, 14, 0, 0), now), "copy of 00:00");
    EXPECT_EQ(AgeNote(at(2026, 12, 13, 23, 59), now), "copy of yesterday");
    EXPECT_EQ(AgeNote(at(2026, 12, 12, 14, 5), now), "copy of 12 Dec");
    EXPECT_EQ(AgeNote(at(2026, 1, 3, 8, 0), now), "copy of 3 Jan");
    EXPECT_EQ(AgeNote(at(2025, 12, 3, 8, 0), now), "copy of 3 Dec 2025");
    // Across the turn of the year, yesterday is still yesterday.
    EXPECT_EQ(AgeNote(at(2025, 12, 31, 22, 0), at(2027 - 1, 1, 1, 8, 0)), "copy of yesterday");
}
