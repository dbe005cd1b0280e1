/*
 * Tests the per-page zoom store. They cover how the zoom-in and zoom-out steps move along a fixed
 * ladder of percents and how ZoomAddress turns a written address into the key a page is stored
 * under. They check that Set, Write and Read carry every page's percent through the "[Zoom]"
 * section of an INI file. Read must drop any value that is no whole percent in range, and Write
 * must replace only the first Zoom section's keys, keeping every other byte of the file. Write
 * also makes missing folders private and refuses a path that is no writable plain-text file.
 */
#include "TestSupport.h"
#include "core/IniFile.h"
#include "core/PageZoom.h"
#include "core/UserSettings.h"
#include "util/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

TEST(PageZoomTest, StepsAsBrowsersStep)
{
    // Each case gives a start percent and the result of one step in and one step out. For example,
    // 105 lies between ladder steps, so in goes to 110 and out to 100. The values 10 and 900 lie
    // outside 25..500, so both steps land on the nearer end.
    const struct {
        int from, in, out;
    } cases[] = {
        {100, 110, 90}, {90, 100, 80},  {110, 125, 100}, {25, 33, 25},   {500, 500, 400},
        {33, 50, 25},   {105, 110, 100}, {10, 25, 25},   {900, 500, 500}, {67, 75, 50},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZoomInStep(c.from), c.in) << c.from;
        EXPECT_EQ(ZoomOutStep(c.from), c.out) << c.from;
    }
}

// Scheme and host are lowercased but the path keeps its case. A default port (443 for https, 80
// for http) is dropped and 8080 is kept. A trailing slash goes even before a query, the fragment
// goes, and blanks around the address are trimmed. A file URL becomes its percent-decoded local
// path.
TEST(PageZoomTest, AddressesComparedAsTheBrowserSeesThem)
{
    const struct {
        const char *written, *kept;
    } cases[] = {
        {"https://Example.COM/Board", "https://example.com/Board"},
        {"HTTPS://example.com/", "https://example.com"},
        {"https://example.com", "https://example.com"},
        {"https://example.com:443/a/", "https://example.com/a"},
        {"http://example.com:80/a", "http://example.com/a"},
        {"http://example.com:8080/a", "http://example.com:8080/a"},
        {"https://example.com/a?x=1#part", "https://example.com/a?x=1"},
        {"https://example.com/a/?x=1", "https://example.com/a?x=1"},
        {"https://example.com#top", "https://example.com"},
        {"  https://example.com/a  ", "https://example.com/a"},
        {"file:///home/me/My%20Board.html", "/home/me/My Board.html"},
        {"/home/me/My Board.html", "/home/me/My Board.html"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZoomAddress(c.written), c.kept) << c.written;
    // The path's case counts: two pages.
    EXPECT_NE(ZoomAddress("https://example.com/A"), ZoomAddress("https://example.com/a"));
}

TEST(PageZoomTest, EveryAddressReadsBackAsWritten)
{
    const TempFolder folder;
    // The websaver subfolder does not exist yet, so Write has to make it.
    const std::string path = folder / "websaver/saver.002";
    // Each address holds a character that the INI syntax or the key encoding must carry: '=', ';',
    // '%', brackets, blanks, a tab, a line break, UTF-8 bytes, and two paths that differ only in
    // case.
    const std::pair<std::string, int> pages[] = {
        {"https://example.com/a?x=1&y=2", 200},
        {"https://example.com/semi;colon", 150},
        {"https://example.com/100%25/plain%", 67},
        {"https://example.com/[brackets]", 125},
        {"https://example.com/with spaces/", 80},
        {"https://example.com/caf\xc3\xa9/\xe6\x97\xa5", 300},
        {"https://example.com/A", 33},
        {"https://example.com/a", 400},
        {"/home/me/=board=.html", 250},
        {"[local].html", 175},
        {";odd.html", 90},
        {" blank-led.html\t", 110},
        {"/home/me/100%.html", 500},
        {"/home/me/line\nbreak.html", 25},
    };
    TPageZooms zooms;
    for (const auto &[address, percent] : pages)
        zooms.Set(address, percent);
    zooms.Write(path);

    const TPageZooms read = TPageZooms::Read(path);
    for (const auto &[address, percent] : pages)
        EXPECT_EQ(read.PercentFor(address), percent) << address;
    EXPECT_EQ(read.All(), zooms.All());
    // The file stays one key a line, readable: the engine reads every key.
    const std::string text = ReadFile(path);
    // An '=' inside a key is written as %3D, so the key still ends at the line's first '='. The
    // '&' stays as it is.
    EXPECT_NE(text.find("https://example.com/a?x%3D1&y%3D2=200"), std::string::npos) << text;
    // UTF-8 bytes are written raw, not percent-encoded.
    EXPECT_NE(text.find("https://example.com/caf\xc3\xa9/\xe6\x97\xa5=300"), std::string::npos) << text;
    // Fourteen pages give fourteen keys, so the address with a line break still fills just one
    // line.
    EXPECT_EQ(ini::IniFile(path).ReadSection("Zoom").size(), std::size(pages)) << text;
}

TEST(PageZoomTest, ValuesThatAreNoZoomArePassedOver)
{
    const TempFolder folder;
    const std::string path = folder / "saver.002";
    // Only decimal whole numbers from 25 to 500 are kept, and blanks around key or value are
    // allowed. Quotes, fractions, words, hex, empty values and out-of-range numbers are dropped.
    // Of two equal keys the first wins, so twice.example keeps 300. The later "[zoom]" section is
    // a second Zoom section and is ignored, like [Other].
    WriteFile(path, "[Zoom]\r\n"
                    "https://ok.example=150\r\n"
                    "https://spaced.example =  200 \r\n"
                    "https://quoted.example=\"200\"\r\n"
                    "https://small.example=24\r\n"
                    "https://large.example=501\r\n"
                    "https://negative.example=-50\r\n"
                    "https://fraction.example=150.5\r\n"
                    "https://word.example=big\r\n"
                    "https://hex.example=0x96\r\n"
                    "https://empty.example=\r\n"
                    "https://edge.example=25\r\n"
                    "https://twice.example=300\r\n"
                    "https://twice.example=400\r\n"
                    "no key line\r\n"
                    "[Other]\r\n"
                    "https://other.example=200\r\n"
                    "[zoom]\r\n"
                    "https://second.example=200\r\n");
    const TPageZooms zooms = TPageZooms::Read(path);
    const std::map<std::string, int> expected = {
        {"https://ok.example", 150}, {"https://spaced.example", 200}, {"https://edge.example", 25},
        {"https://twice.example", 300}};
    EXPECT_EQ(zooms.All(), expected);
    // A page that was dropped reads back as the normal zoom.
    EXPECT_EQ(zooms.PercentFor("https://large.example"), kZoomNormal);

    // No file, a folder in its place, a file in UTF-16: no zooms.
    EXPECT_TRUE(TPageZooms::Read(folder / "missing.002").All().empty());
    EXPECT_TRUE(TPageZooms::Read(folder.path()).All().empty());
    // The file starts with the UTF-16 little-endian byte order mark, so Read takes nothing from
    // it.
    WriteFile(folder / "utf16.002", std::string("\xff\xfe[\0Z\0", 6));
    EXPECT_TRUE(TPageZooms::Read(folder / "utf16.002").All().empty());
}

TEST(PageZoomTest, WriteKeepsEveryOtherLineByteForByte)
{
    const TempFolder folder;
    const struct {
        // Each case gives the file's bytes before Write and its exact bytes after. A new section
        // uses the file's own line ending, with CRLF for an empty file. It gets a blank line
        // before it unless the file already ends with one. An existing header matches whatever its
        // case and inner blanks. Only its keys are replaced, so comments and blank lines in it
        // stay.
        const char *name, *before, *after;
    } cases[] = {
        {"no zoom section yet", "[Set]\r\nWebRandom=1\r\n", "[Set]\r\nWebRandom=1\r\n\r\n[Zoom]\r\nhttps://b.example=200\r\n"},
        {"no line end at the end", "[Set]\nWebRandom=1", "[Set]\nWebRandom=1\n\n[Zoom]\nhttps://b.example=200\n"},
        {"a blank line at the end", "[Set]\nWebRandom=1\n\n", "[Set]\nWebRandom=1\n\n[Zoom]\nhttps://b.example=200\n"},
        {"section between others, comments kept",
         "; mine\r\n[Set]\r\nWebRandom=1\r\n[ ZOOM ]\r\nhttps://old.example=50\r\n; a note\r\n\r\n[Later]\r\nx = 1\r\n",
         "; mine\r\n[Set]\r\nWebRandom=1\r\n[ ZOOM ]\r\nhttps://b.example=200\r\n; a note\r\n\r\n[Later]\r\nx = 1\r\n"},
        {"a second Zoom section left alone", "[Zoom]\nhttps://old.example=50\n[Zoom]\nhttps://c.example=300\n",
         "[Zoom]\nhttps://b.example=200\n[Zoom]\nhttps://c.example=300\n"},
        {"header at the end", "[Set]\nA=1\n[Zoom]", "[Set]\nA=1\n[Zoom]\nhttps://b.example=200\n"},
        {"empty file", "", "[Zoom]\r\nhttps://b.example=200\r\n"},
    };
    for (const auto &c : cases) {
        const std::string path = folder / "saver.002";
        WriteFile(path, c.before);
        TPageZooms zooms;
        zooms.Set("https://b.example/", 200);
        zooms.Write(path);
        EXPECT_EQ(ReadFile(path), c.after) << c.name;
        EXPECT_EQ(TPageZooms::Read(path).All(), zooms.All()) << c.name;
    }

    // Every zoom back to normal: the keys go, the section and the rest stay.
    const std::string path = folder / "saver.002";
    // Setting the only page back to normal removes its key. The now-empty [Zoom] header and the
    // [After] section both stay.
    WriteFile(path, "[Set]\nA=1\n[Zoom]\nhttps://b.example=200\n[After]\nB=2\n");
    TPageZooms none = TPageZooms::Read(path);
    none.Set("https://b.example", kZoomNormal);
    none.Write(path);
    EXPECT_EQ(ReadFile(path), "[Set]\nA=1\n[Zoom]\n[After]\nB=2\n");
}

TEST(PageZoomTest, WriteMakesThePrivateFolderAndNothingWhenNothingToKeep)
{
    const TempFolder folder;
    const std::string path = folder / "config/websaver/saver.002";
    // An empty store writes nothing, so not even the config folder is made.
    TPageZooms().Write(path);
    EXPECT_FALSE(std::filesystem::exists(folder / "config")) << "nothing to keep, nothing made";

    TPageZooms zooms;
    zooms.Set("https://a.example", 150);
    zooms.Write(path);
    struct stat info {};
    ASSERT_EQ(stat((folder / "config/websaver").c_str(), &info), 0);
    // The folders Write makes are readable only by their owner.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // PercentFor turns the asked address into a key the same way, so the trailing slash still
    // finds the page.
    EXPECT_EQ(TPageZooms::Read(path).PercentFor("https://a.example/"), 150);

    // A file that is no regular file is never written over.
    std::filesystem::create_directories(folder / "dir.002");
    // A folder or a UTF-16 file at the path makes Write throw, and the file's bytes stay
    // untouched.
    EXPECT_THROW(zooms.Write(folder / "dir.002"), util::FileWriteError);
    WriteFile(folder / "utf16.002", std::string("\xff\xfe[\0S\0]\0", 8));
    EXPECT_THROW(zooms.Write(folder / "utf16.002"), util::FileWriteError);
    EXPECT_EQ(ReadFile(folder / "utf16.002"), std::string("\xff\xfe[\0S\0]\0", 8));
}

TEST(PageZoomTest, SetBringsTheZoomWithinRange)
{
    TPageZooms zooms;
    // Set brings 900 down to kZoomMax and 5 up to kZoomMin. An empty address stores nothing.
    // Setting the normal zoom under another spelling of c.example removes its entry.
    zooms.Set("https://a.example", 900);
    zooms.Set("https://b.example", 5);
    zooms.Set("", 200);
    zooms.Set("https://c.example", 200);
    zooms.Set("https://C.example/", kZoomNormal);
    const std::map<std::string, int> expected = {{"https://a.example", kZoomMax}, {"https://b.example", kZoomMin}};
    EXPECT_EQ(zooms.All(), expected);
}
