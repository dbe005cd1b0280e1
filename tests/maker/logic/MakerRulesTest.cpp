// What a saver's name and a web address must be, the settings text of a new
// saver, the content sections replaced with every other byte kept, and the
// autostart entry's quoting.
#include "maker/logic/MakerRules.h"

#include "core/IniFile.h"
#include "util/TextUtils.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(MakerRules, AZoomBelongsToTheAddressTheShowGoesTo)
{
    const struct {
        const char *item, *address;
    } cases[] = {
        {"https://example.org/?a=1", "https://example.org/?a=1"},
        {"https://example.org/", "https://example.org/"},
        {"/home/me/page.html", "/home/me/page.html"},
        {"pages/clock.html", "/savers/Mine/pages/clock.html"},
        {"/home/me/Links/", ""}, // a folder of shortcuts: each shortcut's page has its own
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZoomedAddressOfItem(c.item, "/savers/Mine/"), c.address) << c.item;
}

TEST(MakerRules, ItemsTheSettingsFileCannotHoldAreRefusedByName)
{
    struct Case {
        std::string item;
        const char *said; // a word of the message, or nullptr for an item the file holds
    } cases[] = {
        {"http://h/?a=1&b=c=d", nullptr},
        {"/m/a=b.mp3", nullptr},
        {"/m/*.mp3", nullptr},
        {"/m/a*b.mp3", nullptr},
        {"/m/==*", nullptr},                 // "****" then "*": back as "==*"
        {"/m/Évening — 夜 [1]; x.mp3", nullptr},
        {"http://h/?q=**", "\"**\""},         // would read back "q=="
        {"/m/x**y.mp3", "\"**\""},
        {"/m/***.mp3", "\"**\""},
        {"http://h/?q*=1", "\"*\" before \"=\""}, // "q***1" reads back "q=*1"
        {"/m/song\n[Web]\nx.mp3", "/m/song\\n[Web]\\nx.mp3"},
        {"/m/song\r.mp3", "control character"},
        {"/m/tab\there.mp3", "/m/tab\\there.mp3"},
        {std::string("/m/zero\0.mp3", 12), "control character"},
        {"/m/del\x7f.mp3", "\\x7f"},
        {"/m/song.mp3 ", "blank"},
        {"[Web]", "\"[\""},
        {";x", "\";\""},
        {"", "empty"},
    };
    for (const Case &c : cases) {
        const std::string problem = ItemProblem(c.item);
        if (!c.said) {
            EXPECT_EQ(problem, "") << c.item;
            // Written and read back as the show reads it: the same item.
            const ContentList list = {{c.item, true}};
            EXPECT_EQ(ReadContentList(NewSaverSettings("S", list, list), "Web"), list) << c.item;
        } else {
            EXPECT_NE(problem.find(c.said), std::string::npos) << c.item << ": " << problem;
            EXPECT_NE(ListProblem(ListKind::Music, {{"/m/a.mp3", true}, {c.item, true}}), "") << c.item;
        }
    }
}

// count music files of a folder whose path is folderBytes long, each name
// nameBytes long.
static ContentList MusicFolder(size_t count, size_t folderBytes, size_t nameBytes)
{
    ContentList list;
    const std::string folder = "/" + std::string(folderBytes - 2, 'm') + "/";
    for (size_t i = 0; i < count; ++i) {
        std::string name = std::to_string(i) + ".mp3";
        name = std::string(nameBytes - name.size(), 'n') + name;
        list.push_back({folder + name, true});
    }
    return list;
}

TEST(MakerRules, AListLongerThanTheShowReadsIsRefusedWithHowManyItReads)
{
    // 400 files of 57 bytes: each name and its zero byte take 58 of the
    // listing's 16384 bytes, one more ends it, so (16384 - 1) / 58 fit.
    const ContentList music = MusicFolder(400, 40, 17);
    ASSERT_EQ(music[0].text.size(), 57u);
    const size_t fit = (ini::IniFile::kSectionListingBytes - 1) / 58;
    EXPECT_EQ(fit, 282u);
    EXPECT_EQ(ItemsTheShowReads(music), fit);
    // As the show reads the file it would be: the same count.
    testsupport::TempFolder temp;
    testsupport::WriteFile(temp / "S.002", NewSaverSettings("S", {}, music));
    EXPECT_EQ(ini::IniFile(temp / "S.002").ReadSection("Music").size(), fit);

    const std::string problem = ListProblem(ListKind::Music, music);
    for (const char *said : {"Music list", "only the first 282 of these 400", "16384 bytes", "fewer", "not folders"})
        EXPECT_NE(problem.find(said), std::string::npos) << said << ": " << problem;
    const ContentList pages(music.begin(), music.end());
    EXPECT_NE(ListProblem(ListKind::Pages, pages).find("Add folder of shortcuts"), std::string::npos);

    // Up to the last byte of the listing, every item; one byte more, one fewer.
    ContentList full = MusicFolder(282, 40, 17);
    full.back().text += std::string((ini::IniFile::kSectionListingBytes - 1) % 58, 'x');
    EXPECT_EQ(ItemsTheShowReads(full), 282u);
    EXPECT_EQ(ListProblem(ListKind::Music, full), "");
    full.back().text += "x";
    EXPECT_EQ(ItemsTheShowReads(full), 281u);
    EXPECT_NE(ListProblem(ListKind::Music, full).find("first 281 of these 282"), std::string::npos);
}

TEST(MakerRules, AnItemTwiceWithDifferentSwitchesIsRefused)
{
    // The show takes each key's switch from the first key of its name,
    // whatever its letters' case.
    EXPECT_NE(ListProblem(ListKind::Pages, {{"/p/A.html", true}, {"/p/a.html", false}}).find("twice"),
              std::string::npos);
    EXPECT_NE(ListProblem(ListKind::Pages, {{"http://h/?a=b", false}, {"http://h/?a**b", true}}), "");
    EXPECT_EQ(ListProblem(ListKind::Pages, {{"/p/A.html", true}, {"/p/a.html", true}, {"/p/A.html", true}}), "");
}

TEST(MakerRules, WhatIsWrittenIsCheckedAsTheShowWouldReadIt)
{
    const ContentList web = {{"http://h/?a=b", true}, {"/p/off.html", false}};
    const ContentList music = {{"/m/1.mp3", true}};
    EXPECT_EQ(ReadBackProblem(NewSaverSettings("S", web, music), web, music), "");
    EXPECT_EQ(ReadBackProblem(ReplaceContentSections("[Web]\r\nx=1\r\n", web, music), web, music), "");
    EXPECT_NE(ReadBackProblem("[Web]\r\nhttp://h/?a=b=1\r\n[Music]\r\n/m/1.mp3=1\r\n", web, music), "");
    EXPECT_NE(ReadBackProblem(NewSaverSettings("S", web, {}), web, music).find("[Music]"), std::string::npos);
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

TEST(MakerRules, ReplacingTheListsReadsSectionsAsTheShowDoes)
{
    // Damaged or hand-edited lines that the program takes for sections or
    // not: the lists go where the show reads them, and every key of another
    // section stays.
    const ContentList web = {{"p", true}};
    const ContentList music = {{"m", false}};
    struct Case {
        const char *what;
        std::string before, after;
    } cases[] = {
        {"a section line without \"]\"", "[Web]\r\na=1\r\n[Caption\r\nForceHide=1\r\n[Music]\r\nb=1\r\n",
         "[Web]\r\np=1\r\n[Caption\r\nForceHide=1\r\n[Music]\r\nm=0\r\n"},
        {"a \"[\" alone opens a section with no name", "[Web]\r\na=1\r\n[\r\nkeep=1\r\n[Music]\r\n",
         "[Web]\r\np=1\r\n[\r\nkeep=1\r\n[Music]\r\nm=0\r\n"},
        {"\"[Web\" is the Web section", "[Set]\r\nA=1\r\n[Web\r\na=1\r\n[Music]\r\n",
         "[Set]\r\nA=1\r\n[Web\r\np=1\r\n[Music]\r\nm=0\r\n"},
        {"a byte-order mark before the first section", "\xEF\xBB\xBF[Web]\r\na=1\r\n[Music]\r\n",
         "\xEF\xBB\xBF[Web]\r\np=1\r\n[Music]\r\nm=0\r\n"},
        {"a line with no key before its \"=\" is no item", "[Web]\r\n=x\r\na=1\r\n[Music]\r\n",
         "[Web]\r\n=x\r\np=1\r\n[Music]\r\nm=0\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = ReplaceContentSections(c.before, web, music);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(ReadBackProblem(after, web, music), "");
    }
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

TEST(MakerRules, DesktopEntryTextIsEscapedAsDesktopEntriesWant)
{
    EXPECT_EQ(DesktopStringValue("Q\\Z \\n"), "Q\\\\Z \\\\n");
    EXPECT_EQ(DesktopStringValue("a\nb\tc\rd"), "a\\nb\\tc\\rd");
    EXPECT_EQ(DesktopStringValue(" a b "), "\\sa b ");
    EXPECT_EQ(DesktopStringValue("`\"$;%"), "`\"$;%");
    const std::string entry = AutostartEntry("Q\\Z", "/s/Q\\Z/Q\\Z");
    EXPECT_NE(entry.find("\nName=Q\\\\Z idle watcher\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nComment=Starts the Q\\\\Z screen saver "), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=\"/s/Q\\\\\\\\Z/Q\\\\\\\\Z\" --idle\n"), std::string::npos) << entry;
}

TEST(MakerRules, AnAutostartEntryRunsTheProgramThroughEnvWhereItsPathHoldsAPercentSign)
{
    EXPECT_EQ(AutostartExec("/s/S/S"), "\"/s/S/S\" --idle");
    EXPECT_EQ(AutostartExec("/s/100%/100%"), "env \"/s/100%%/100%%\" --idle");
    EXPECT_NE(AutostartEntry("100%", "/s/100%/100%").find("\nExec=env \"/s/100%%/100%%\" --idle\n"),
              std::string::npos);
}

TEST(MakerRules, AnAutostartEntryTurnedOffIsHidden)
{
    const std::string off = AutostartEntry("S", "/s/S/S", false);
    EXPECT_NE(off.find("\nHidden=true\n"), std::string::npos);
    EXPECT_TRUE(IsOwnAutostartEntry(off));
    EXPECT_TRUE(IsHiddenAutostartEntry(off));
    EXPECT_TRUE(IsHiddenAutostartEntry("[Desktop Entry]\r\nHidden = true\r\n"));
    for (const char *shown : {"[Desktop Entry]\nHidden=false\n", "[Desktop Entry]\nNotHidden=true\n", ""})
        EXPECT_FALSE(IsHiddenAutostartEntry(shown)) << shown;
    EXPECT_FALSE(IsHiddenAutostartEntry(AutostartEntry("S", "/s/S/S")));
}

namespace {

// A line of ~/.xscreensaver's programs: list as xscreensaver reads it from
// the file: a backslash starts an escape ("\n", "\r", "\t"; any other "\x"
// stands for x).
std::string ReadFromTheFile(const std::string &line)
{
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            text += line[i];
            continue;
        }
        const char next = line[++i];
        text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return text;
}

// What xscreensaver's settings program writes of an entry read before: the
// text as it is, escapes and all, wrapped at blanks (quoted or not) with
// "   \", a line break and an indent, of which a read keeps all but the
// backslash and the line break. Here every blank gets the worst of it.
std::string WrittenAgain(const std::string &text)
{
    std::string written;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ' && text[i] != '\t') {
            written += text[i];
            continue;
        }
        while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t'))
            ++i;
        written += "   \\\n\t\t\t\t  ";
    }
    // Read back: the backslash and line break go, the blanks stay.
    return util::ReplaceAll(written, "\\\n", "");
}

// An entry of the list: a "-" that turns it off, a first word ending in
// ":" that names a visual, a name in double quotes, and the command, which
// xscreensaver gives /bin/sh with "exec " put after its first words that
// hold "=".
struct XScreensaverEntry {
    bool on = true;
    std::string visual, name, shellCommand;
};

XScreensaverEntry ReadEntry(const std::string &text)
{
    EXPECT_EQ(text.find('\n'), std::string::npos) << "two entries: " << text;
    XScreensaverEntry entry;
    size_t pos = text.find_first_not_of(" \t");
    if (pos != std::string::npos && text[pos] == '-') {
        entry.on = false;
        pos = text.find_first_not_of(" \t", pos + 1);
    }
    const size_t wordEnd = text.find_first_of(":\" \t", pos);
    if (wordEnd != std::string::npos && text[wordEnd] == ':') {
        entry.visual = text.substr(pos, wordEnd - pos);
        pos = text.find_first_not_of(" \t", wordEnd + 1);
    }
    if (pos != std::string::npos && text[pos] == '"') {
        const size_t close = text.find('"', pos + 1);
        entry.name = text.substr(pos + 1, close - pos - 1);
        pos = close == std::string::npos ? close : text.find_first_not_of(" \t", close + 1);
    }
    std::string command = pos == std::string::npos ? "" : text.substr(pos);
    size_t afterVariables = 0;
    bool equals = false;
    for (size_t i = 0; i < command.size(); ++i) {
        if (command[i] == '=') {
            equals = true;
        } else if (command[i] == ' ') {
            if (!equals)
                break;
            i = command.find_first_not_of(" \t", i);
            afterVariables = i == std::string::npos ? command.size() : i;
            equals = false;
            if (i == std::string::npos)
                break;
        }
    }
    entry.shellCommand = command.substr(0, afterVariables) + "exec " + command.substr(afterVariables);
    return entry;
}

} // namespace

TEST(MakerRules, TheXScreensaverLineRunsTheExactPathWhateverTheName)
{
    testsupport::TempFolder temp;
    const std::string record = temp / "record";
    const std::string cwd = temp / "cwd";
    std::filesystem::create_directories(cwd);
    const std::string names[] = {
        "My Saver",
        "News 2.0",
        "Tick`touch bq`",
        "Quote\"q\" \"",
        "Semi;touch sc; x",
        "Dollar$(touch dl)$HOME${IFS}x",
        "Back\\n\\Z\\",
        "It's 'quoted' '\\''",
        "a=b",
        "a=b c=d",
        "-GL: x",
        "100% *?[x]! &|<>#~ ^",
        "A long name with many words that xscreensaver's settings program would wrap",
    };
    for (const std::string &folder : {std::string("savers"), std::string("a=b da\tta")}) {
        for (const std::string &name : names) {
            // A harmless program at the saver's exact path: it tells how it was started.
            const std::string program = temp / (folder + "/" + name + "/" + name);
            testsupport::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$RECORD\"\n");
            chmod(program.c_str(), 0755);
            const std::string line = XScreensaverLine(name, program);
            // As the user put it there, and as the settings program wrote it again.
            const std::string read = ReadFromTheFile(line);
            for (const std::string &text : {read, ReadFromTheFile(WrittenAgain(read))}) {
                SCOPED_TRACE(folder + " / " + name + ": " + line + "\nread as: " + text);
                std::filesystem::remove(record);
                const XScreensaverEntry entry = ReadEntry(text);
                EXPECT_TRUE(entry.on);
                EXPECT_EQ(entry.visual, "");
                std::string shown = util::ReplaceAll(util::ReplaceAll(name, "\"", "'"), "\\", "/");
                if (text != read)
                    shown = entry.name; // a long name wrapped: blanks added, nothing else
                EXPECT_EQ(entry.name, shown);
                const std::string shell = "cd " + testsupport::Quote(cwd) + " && RECORD="
                                          + testsupport::Quote(record) + " /bin/sh ";
                EXPECT_TRUE(testsupport::Run(shell + "-n -c " + testsupport::Quote(entry.shellCommand)));
                EXPECT_TRUE(testsupport::Run(shell + "-c " + testsupport::Quote(entry.shellCommand)));
                EXPECT_EQ(testsupport::ReadFile(record), program + "\n--root\n");
                // One command: nothing else ran.
                EXPECT_TRUE(std::filesystem::is_empty(cwd));
            }
            EXPECT_EQ(line.find('\\'), std::string::npos) << line;
        }
    }
    // As the README shows it.
    EXPECT_EQ(XScreensaverLine("News", "/s/News/News"), "\"News\"  '/s/News/News' --root");
    EXPECT_EQ(XScreensaverLine("My Saver", "/s/My Saver/My Saver"),
              "\"My Saver\"  '/s/My'\"$(printf %1s)\"'Saver/My'\"$(printf %1s)\"'Saver' --root");
}

TEST(MakerRules, TheDataFolderFollowsXdg)
{
    EXPECT_EQ(UserDataHome("/d", "/h"), "/d");
    EXPECT_EQ(UserDataHome("relative", "/h"), "/h/.local/share");
    EXPECT_EQ(UserDataHome(nullptr, "/h/"), "/h/.local/share");
    EXPECT_EQ(UserDataHome("", nullptr), "");
}
