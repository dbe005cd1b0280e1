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
    // Each case pairs the item's address with the address its page ended on, and says whether that
    // page may be kept as the item's copy. In these cases port, letter case, user part, path,
    // query and fragment never decide the answer. The registrable domain does, and IP addresses
    // and localhost must match exactly.
    struct Case {
        const char *item, *shown;
        bool same;
    } cases[] = {
        {"http://example.org/a", "http://example.org/b?x#y", true},
        {"http://Example.ORG/", "http://example.org:80/", true},
        {"https://example.org/", "https://example.org:443/next", true},
        {"http://user@example.org/", "http://example.org/", true},
        // The redirects sites make: to https, to their "www." name, to
        // another name of the same registrable domain, on another port.
        {"http://example.org/", "https://example.org/", true},
        {"http://example.org/", "https://www.example.org/", true},
        {"http://www.example.org/", "http://example.org/", true},
        {"http://news.example.org/", "https://login.example.org:8443/", true},
        {"http://example.co.uk/", "https://www.example.co.uk/", true},
        {"http://websaver.test:8080/", "https://www.websaver.test:8443/", true},
        {"http://xn--bcher-kva.example/", "https://www.xn--bcher-kva.example/", true},
        // Another registrable domain: a captive portal, a redirect elsewhere.
        {"http://example.org/", "http://other.example/", false},
        {"http://example.org/", "http://example.org.evil.example/", false},
        {"http://example.org/", "http://portal.example.net/login", false},
        {"http://one.co.uk/", "http://two.co.uk/", false},       // suffixes of two parts
        {"http://co.uk/", "http://www.co.uk/", false},           // a public suffix is no site
        {"http://a.github.io/", "http://b.github.io/", false},   // private suffixes too
        {"http://websaver.test/", "http://captive.test/", false},
        // Addresses and single names match only themselves.
        {"http://127.0.0.1:8080/", "http://127.0.0.1:9090/x", true},
        {"http://10.0.0.1/", "http://192.168.0.1/", false},
        {"http://10.0.0.1/", "http://0.1/", false},
        {"http://[::1]:8080/", "http://[::1]/x", true},
        {"http://[::1]/", "http://[::2]/", false},
        {"http://localhost:8080/", "https://localhost/", true},
        {"http://localhost/", "http://127.0.0.1/", false},
        {"http://a.localhost/", "http://www.a.localhost/", true},
        // Not ASCII: converted first (copies/CopySite.h), never compared so.
        {"http://b\xc3\xbc" "cher.example/", "http://b\xc3\xbc" "cher.example/", false},
        {"http://example.org/", "about:blank", false},
        {"http://example.org/", "", false},
        {"/local/page.html", "/local/page.html", false},
        {"http://example.org\\@evil.example/", "http://example.org/x", true}, // a backslash ends the host
    };
    for (const Case &c : cases)
        EXPECT_EQ(SameSite(c.item, c.shown), c.same) << c.item << " / " << c.shown;
}

TEST(CopyRules, TheRegistrableDomainOfAHost)
{
    // An empty domain means the host has none: a public suffix alone, a single name, an IPv4 or
    // IPv6 address, an empty host, non-ASCII bytes or a blank. Otherwise it is one label plus the
    // public suffix, so "a.b.example.co.uk" gives "example.co.uk", because "co.uk" counts as one
    // suffix of two labels.
    struct Case {
        const char *host, *domain;
    } cases[] = {
        {"www.example.org", "example.org"},   {"example.org", "example.org"},
        {"a.b.example.co.uk", "example.co.uk"}, {"co.uk", ""},
        {"org", ""},                          {"localhost", ""},
        {"127.0.0.1", ""},                    {"0x7f.1", ""},
        {"::1", ""},                          {"", ""},
        {"www.xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"b\xc3\xbc" "cher.example", ""},         {"exa mple.org", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RegistrableDomain(c.host), c.domain) << c.host;
}

TEST(CopyRules, OneFilePerItemAndScreenSize)
{
    // A name is 16 lowercase hexadecimal characters, then "-", then width "x" height, then ".png".
    // So substr(16) of this one leaves "-1280x800.png". The same address and size always give the
    // same name, and another size or address gives another.
    const std::string name = CopyFileName("http://example.org/", 1280, 800);
    EXPECT_TRUE(IsCopyFileName(name)) << name;
    EXPECT_EQ(name.substr(16), "-1280x800.png");
    EXPECT_EQ(name, CopyFileName("http://example.org/", 1280, 800));
    EXPECT_NE(name, CopyFileName("http://example.org/", 1024, 768));
    EXPECT_NE(name, CopyFileName("http://example.org/x", 1280, 800));
    // Only names it makes: the store removes nothing else.
    EXPECT_TRUE(IsCopyFileName("0123456789abcdef-5x5.png"));
    // Anything off that exact shape is refused: uppercase hex or a letter past f, 15 or 17 hex
    // digits, a zero size, a leading zero, sign or blank, a seven-digit width, an uppercase X or
    // PNG, a missing dot, text after ".png", or a path.
    for (const char *other : {"notes.txt", "0123456789abcdef-1x1.png.new", "0123456789abcdeg-1x1.png",
                              "0123456789abcdef-0x1.png", "0123456789abcdef-1x1.pngx", "../x-1x1.png", "",
                              "0123456789abcdef- 5x5.png", "0123456789abcdef-+5x5.png", "0123456789abcdef--5x5.png",
                              "0123456789abcdef-5x 5.png", "0123456789abcdef-5x-5.png", "0123456789abcdef-05x5.png",
                              "0123456789ABCDEF-5x5.png", "0123456789abcdef-5X5.png", "0123456789abcdef-5x5.PNG",
                              "0123456789abcdef-5x5png", "0123456789abcdef-x5.png", "0123456789abcdef-5x.png",
                              "0123456789abcdef-1234567x5.png", "0123456789abcde-5x5.png", "0123456789abcdef0-5x5.png"})
        EXPECT_FALSE(IsCopyFileName(other)) << other;
}

TEST(CopyRules, OnlyAWholePngGoesToTheDecoder)
{
    // A red pixel, as an encoder writes it.
    const std::string whole("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02"
                            "\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x78\xa7\xa4\x04\x00\x03"
                            "\x34\x01\x33\xd5\xbd\x45\x23\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 69);
    // The 69 bytes of one complete image are accepted as they are.
    EXPECT_TRUE(IsWholePng(whole));
    std::string flipped = whole;
    // Every length field and the total size stay as they were, so the refusal shows the check
    // looks at a chunk's content, not only at its framing.
    flipped[45] ^= 0x01; // in the picture's data
    std::string hugeLength = whole;
    // The declared data length now runs far past the 69 bytes given; it must be refused rather
    // than read beyond the end.
    hugeLength[33] = '\x7f'; // the picture data's length
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"the signature alone", whole.substr(0, 8)},
        {"cut in a chunk", whole.substr(0, 40)},
        {"cut before its end", whole.substr(0, 57)},
        {"a byte changed", flipped},
        {"a length past the end", hugeLength},
        {"more after its end", whole + "x"},
        {"another signature", "GIF89a" + whole.substr(6)},
    };
    // "more after its end" is refused as well, so the input must end exactly where the image ends.
    for (const Case &c : cases)
        EXPECT_FALSE(IsWholePng(c.bytes)) << c.what;
}

TEST(CopyRules, TheLeastRecentlyShownGoFirst)
{
    // Fields in order: name, size in bytes, and a value where larger means more recently shown.
    // CopiesToRemove then takes a bound on the number of copies and a bound on bytes.
    const std::vector<TCopyFile> files = {
        {"a", 10, 5}, {"b", 10, 1}, {"c", 10, 9}, {"d", 10, 3},
    };
    // Four copies of 10 bytes fit both a bound of 4 copies and one of 100 bytes, so none go.
    EXPECT_EQ(CopiesToRemove(files, 4, 100), std::vector<std::string>{});
    // With at most two copies, c (9) and a (5) stay as the largest third values; d (3) and b (1)
    // are returned, in that order.
    EXPECT_EQ(CopiesToRemove(files, 2, 100), (std::vector<std::string>{"d", "b"}));
    // With 25 bytes, c and a take 20; adding d would make 30, so d and b go.
    EXPECT_EQ(CopiesToRemove(files, 10, 25), (std::vector<std::string>{"d", "b"}));
    // One copy larger than the whole bound is not kept.
    EXPECT_EQ(CopiesToRemove({{"huge", 1000, 9}, {"small", 1, 1}}, 10, 100), std::vector<std::string>{"huge"});
    // Above, "huge" goes despite its larger third value, while "small", considered after it,
    // stays: the walk goes on past a copy that does not fit. A bound of zero copies removes all
    // four.
    EXPECT_EQ(CopiesToRemove(files, 0, 100).size(), 4u);
}

TEST(CopyRules, TheNoteSaysHowOldTheCopyIs)
{
    // With TZ at UTC and tzset called, any local-time conversion inside AgeNote agrees with the
    // UTC seconds timegm returns, so the clock times in the notes do not depend on the machine's
    // zone.
    setenv("TZ", "UTC", 1);
    tzset();
    // Builds seconds from a calendar time read as UTC; tm_year counts from 1900 and tm_mon from
    // zero, hence the two subtractions.
    auto at = [](int year, int month, int day, int hour, int minute) {
        std::tm time{};
        time.tm_year = year - 1900;
        time.tm_mon = month - 1;
        time.tm_mday = day;
        time.tm_hour = hour;
        time.tm_min = minute;
        return timegm(&time);
    };
    // Every note below is judged against this moment, 09:30.
    const std::time_t now = at(2026, 12, 14, 9, 30);
    // A copy from the same day shows its hour and minute, zero-padded.
    EXPECT_EQ(AgeNote(at(2026, 12, 14, 9, 5), now), "copy of 09:05");
    // Midnight of the same day, nine and a half hours back, still shows the time.
    EXPECT_EQ(AgeNote(at(2026, 12, 14, 0, 0), now), "copy of 00:00");
    // Only 31 minutes earlier, yet the note says yesterday: the calendar day decides, not the
    // hours elapsed.
    EXPECT_EQ(AgeNote(at(2026, 12, 13, 23, 59), now), "copy of yesterday");
    // Two days back gives the day and the short month name.
    EXPECT_EQ(AgeNote(at(2026, 12, 12, 14, 5), now), "copy of 12 Dec");
    // Earlier in the same year the day has no leading zero and no year.
    EXPECT_EQ(AgeNote(at(2026, 1, 3, 8, 0), now), "copy of 3 Jan");
    // A copy from another year adds the year.
    EXPECT_EQ(AgeNote(at(2025, 12, 3, 8, 0), now), "copy of 3 Dec 2025");
    // Across the turn of the year, yesterday is still yesterday.
    EXPECT_EQ(AgeNote(at(2025, 12, 31, 22, 0), at(2027 - 1, 1, 1, 8, 0)), "copy of yesterday");
}
