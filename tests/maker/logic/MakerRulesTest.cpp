// What a saver's name and a web address must be, the settings text of a new
// saver, the content sections replaced with every other byte kept, and the
// autostart entry's quoting.
#include "maker/logic/MakerRules.h"

#include "core/IniFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace maker;

TEST(MakerRules, NamesThatCannotNameASaverAreRefused)
{
    struct Case {
        std::string name;
        const char *said; // a word of the message, or nullptr for a good name
    } cases[] = {
        {"My Saver", nullptr},
        {"Évening — 夜", nullptr},
        {"a=b $x `y` \"z\" \\", nullptr},
        {std::string(kMaxNameBytes, 'x'), nullptr},
        {"News 2.0", nullptr},
        {"savers", nullptr},
        {"x.scr", ".scr"},
        {"x.EXE", ".exe"},
        {"x.scr.", nullptr},
        {"", "needs a name"},
        {std::string(kMaxNameBytes + 1, 'x'), "too long"},
        {std::string(34, 'x') + "夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜夜", "too long"}, // 57 characters, 103 bytes
        {"a/b", "\"/\""},
        {"/", "\"/\""},
        {".hidden", "\".\""},
        {".", "\".\""},
        {"..", "\".\""},
        {"tab\there", "control"},
        {"line\nbreak", "control"},
        {std::string("zero\0byte", 9), "control"},
        {"del\x7f", "control"},
        {" blank first", "blank"},
        {"blank last ", "blank"},
    };
    for (const Case &c : cases) {
        const std::string problem = NameProblem(c.name);
        if (!c.said)
            EXPECT_EQ(problem, "") << c.name;
        else
            EXPECT_NE(problem.find(c.said), std::string::npos) << c.name << ": " << problem;
    }
}

TEST(MakerRules, OnlyHttpAddressesWithAHostAreWebAddresses)
{
    struct Case {
        const char *address;
        bool good;
    } cases[] = {
        {"http://example.org", true},
        {"https://example.org/path?q=1#f", true},
        {"HTTP://Example.org/", true},
        {"http://127.0.0.1:8080/page.html", true},
        {"http://[::1]:8080/", true},
        {"http://user:pass@example.org/", true},
        {"http://", false},
        {"https:///path", false},
        {"http://:8080/", false},
        {"http://user@/", false},
        {"http://[]/", false},
        {"http://example.org:80x/", false},
        {"ftp://example.org/", false},
        {"file:///home/me/page.html", false},
        {"javascript:alert(1)", false},
        {"example.org", false},
        {"/home/me/page.html", false},
        {"", false},
        {"http://exa mple.org/", false},
        {"http://example.org/\n", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AddressProblem(c.address).empty(), c.good) << c.address << ": " << AddressProblem(c.address);
}

TEST(MakerRules, ItemKeysWriteEachEqualsSignAsTwoStars)
{
    EXPECT_EQ(ItemKey("http://example.org/?a=1&b=2"), "http://example.org/?a**1&b**2");
    EXPECT_EQ(ItemFromKey("http://example.org/?a**1&b**2"), "http://example.org/?a=1&b=2");
    EXPECT_EQ(ItemKey("/home/me/page.html"), "/home/me/page.html");
}

// The pairs of a section's keys as the program reads them.
static ContentList ReadList(const ini::IniDocument &document, const char *section)
{
    ContentList list;
    for (const std::string &key : document.KeyNames(section))
        list.push_back({ItemFromKey(key), document.Value(section, key).value_or("") != "0"});
    return list;
}

TEST(MakerRules, ANewSaverHasItsNameTheDemosSettingsAndItsLists)
{
    const ContentList web = {{"http://127.0.0.1:8080/a?x=1", true}, {"/home/me/page.html", false},
                             {"/home/me/Links/", true}};
    const ContentList music = {{"/home/me/song.mp3", true}};
    const std::string text = NewSaverSettings("My Saver", web, music);
    const ini::IniDocument made(text);
    EXPECT_EQ(made.Value("Set", "ScrName"), "My Saver");
    EXPECT_EQ(ReadList(made, "Web"), web);
    EXPECT_EQ(ReadList(made, "Music"), music);
    // Every line ends with CR LF, as the builder writes them.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    for (size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 1))
        EXPECT_EQ(text[pos - 1], '\r') << pos;

    // Each setting the demo saver has, with its value; its name and maker are its own.
    const ini::IniDocument demo(testsupport::ReadFile(WEBSAVER_DEMO_SETTINGS));
    ASSERT_FALSE(demo.KeyNames("Set").empty());
    for (const char *section : {"Set", "Caption"}) {
        for (const std::string &key : demo.KeyNames(section)) {
            if (key == "ScrName" || key == "Author" || key == "Website" || key == "ScrEmail" || key == "BuildName")
                continue;
            EXPECT_EQ(made.Value(section, key), demo.Value(section, key)) << section << "/" << key;
        }
    }
}

TEST(MakerRules, ReplacingTheListsKeepsEveryOtherByte)
{
    const ContentList web = {{"http://new.example/?a=b", true}, {"/srv/off.html", false}};
    const ContentList music = {{"/srv/new.mp3", true}};
    const std::string webLines = "http://new.example/?a**b=1\r\n/srv/off.html=0\r\n";
    const std::string musicLines = "/srv/new.mp3=1\r\n";
    struct Case {
        const char *what;
        std::string before, after;
    } cases[] = {
        {"the builder's layout",
         "[Set]\r\nScrName=Mine\r\nWebInterval = 0x1E ; odd\r\n\r\n[Music]\r\nold.mp3=1\r\nold2.mp3=0\r\n\r\n"
         "[Web]\r\nold.html=1\r\n",
         "[Set]\r\nScrName=Mine\r\nWebInterval = 0x1E ; odd\r\n\r\n[Music]\r\n" + musicLines + "\r\n[Web]\r\n"
             + webLines},
        {"comments, odd section lines and sections after them",
         "; my saver\r\n[set]\r\nA=1\r\n[ WEB ] ; pages\r\n;keep me\r\nx=1\r\ny=0\r\n\r\n\r\n[Other]\r\nz=1\r\n"
         "[music]\r\nm=1",
         "; my saver\r\n[set]\r\nA=1\r\n[ WEB ] ; pages\r\n;keep me\r\n" + webLines + "\r\n\r\n[Other]\r\nz=1\r\n"
             "[music]\r\n" + musicLines},
        {"only the first section of a name counts",
         "[Web]\r\na=1\r\n[Music]\r\n[Web]\r\nsecond=1\r\n",
         "[Web]\r\n" + webLines + "[Music]\r\n" + musicLines + "[Web]\r\nsecond=1\r\n"},
        {"missing sections are added at the end", "[Set]\r\nScrName=Mine\r\n",
         "[Set]\r\nScrName=Mine\r\n\r\n[Music]\r\n" + musicLines + "\r\n[Web]\r\n" + webLines},
        {"a last line without its line end", "[Set]\r\nScrName=Mine",
         "[Set]\r\nScrName=Mine\r\n\r\n[Music]\r\n" + musicLines + "\r\n[Web]\r\n" + webLines},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceContentSections(c.before, web, music), c.after) << c.what;

    // The file's own line ends, LF or CR alone, are kept and used.
    EXPECT_EQ(ReplaceContentSections("[Set]\nA=1\n\n[Web]\nold=1\n\n[Music]\n", {{"p", true}}, {}),
              "[Set]\nA=1\n\n[Web]\np=1\n\n[Music]\n");
    EXPECT_EQ(ReplaceContentSections("[Set]\rA=1\r[Web]\rold=1\r[Music]\r", {{"p", true}}, {{"m", false}}),
              "[Set]\rA=1\r[Web]\rp=1\r[Music]\rm=0\r");
    // Empty lists empty the sections and keep them.
    EXPECT_EQ(ReplaceContentSections("[Web]\r\na=1\r\n[Music]\r\nb=1\r\n", {}, {}), "[Web]\r\n[Music]\r\n");
}

TEST(MakerRules, ReplacedListsReadBackAsGiven)
{
    const std::string before = "[Set]\r\nScrName=Mine\r\n\r\n[Music]\r\na.mp3=1\r\n\r\n[Web]\r\nb.html=1\r\n";
    const ContentList web = {{"http://h/?a=b=c", true}, {"/x y/z.html", false}};
    const ContentList music = {{"/m/1.mp3", false}, {"/m/2.mp3", true}};
    const ini::IniDocument after(ReplaceContentSections(before, web, music));
    EXPECT_EQ(ReadList(after, "Web"), web);
    EXPECT_EQ(ReadList(after, "Music"), music);
    EXPECT_EQ(after.Value("Set", "ScrName"), "Mine");
}

TEST(MakerRules, ExecArgumentsAreQuotedAsDesktopEntriesWant)
{
    struct Case {
        const char *path, *exec;
    } cases[] = {
        {"/home/me/.local/share/websaver/savers/My Saver/My Saver",
         "\"/home/me/.local/share/websaver/savers/My Saver/My Saver\""},
        {"/a/\"q\"", "\"/a/\\\\\"q\\\\\"\""},      // \" in the argument, its \ doubled in the key
        {"/a/`b`", "\"/a/\\\\`b\\\\`\""},
        {"/a/$HOME", "\"/a/\\\\$HOME\""},
        {"/a/b\\c", "\"/a/b\\\\\\\\c\""},            // \\ in the argument, each \ doubled in the key
        {"/a/100%", "\"/a/100%%\""},                // not a field code
        {"/a/'single' & ; | *", "\"/a/'single' & ; | *\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopExecArgument(c.path), c.exec) << c.path;
}

TEST(MakerRules, TheAutostartEntryHasThePackagesKeysAndItsMark)
{
    const std::string entry = AutostartEntry("My Saver", "/s/My Saver/My Saver");
    for (const char *line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=My Saver idle watcher\n",
                             "\nExec=\"/s/My Saver/My Saver\" --idle\n", "\nTerminal=false\n", "\nNoDisplay=true\n",
                             "\nX-GNOME-Autostart-Phase=Applications\n", "\nX-Websaver-Made-By=websaver --new\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    EXPECT_TRUE(IsOwnAutostartEntry(entry));
    EXPECT_TRUE(IsOwnAutostartEntry("[Desktop Entry]\r\nExec=x\r\n X-Websaver-Made-By = other\r\n"));
    for (const char *other : {"[Desktop Entry]\nExec=x --idle\n", "", "[Desktop Entry]\nX-Websaver-Made-Byx=1\n",
                              "[Desktop Entry]\nComment=X-Websaver-Made-By=websaver --new\n"})
        EXPECT_FALSE(IsOwnAutostartEntry(other)) << other;
}

TEST(MakerRules, TheXScreensaverLineFollowsTheReadme)
{
    EXPECT_EQ(XScreensaverLine("My Saver", "/s/My Saver/My Saver"), "\"My Saver\"  \"/s/My Saver/My Saver\" --root");
}

TEST(MakerRules, TheDataFolderFollowsXdg)
{
    EXPECT_EQ(UserDataHome("/d", "/h"), "/d");
    EXPECT_EQ(UserDataHome("relative", "/h"), "/h/.local/share");
    EXPECT_EQ(UserDataHome(nullptr, "/h/"), "/h/.local/share");
    EXPECT_EQ(UserDataHome("", nullptr), "");
}
