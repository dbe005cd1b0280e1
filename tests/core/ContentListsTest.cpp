/*
 * Checks how listed items are turned into usable paths and how the Music and Web sections of the
 * settings fill SaverSetting's lists. Each test builds files under the fixture's folder; its
 * "saver" and "builder/sample" folders are where a missing file is looked for by its name.
 * ResolveItem rewrites its argument in place and returns whether the item is usable. In the Web
 * section a folder yields the addresses of its shortcut files instead of itself.
 */
#include "SettingsFixture.h"

#include <algorithm>
#include <sys/stat.h>

using testsupport::WriteFile;

using ContentListsTest = SaverFolderTest;

TEST_F(ContentListsTest, ResolveItemDecidesByTheFirstRuleThatApplies)
{
    WriteFile(folder / "saver/beside.html", "");
    WriteFile(folder / "builder/sample/sample.html", "");
    WriteFile(folder / "elsewhere/here.html", "");
    WriteFile(folder / "elsewhere/beside.html", "");
    WriteFile(folder / "res/song.mp3", "");
    std::filesystem::create_directories(folder / "pages");
    LoadSaverData();

    struct Case {
        std::string item;
        bool valid;
        std::string result;
    } cases[] = {
        {"http://example.org/?id**7", true, "http://example.org/?id=7"},
        {"a***b://x", true, "a=*b://x"},
        {"a****b://x", true, "a==b://x"},
        {"https://nowhere.invalid/missing.html", true, "https://nowhere.invalid/missing.html"},
        {"", false, ""},
        {"**", false, ""}, // the name "=" exists nowhere
        {folder / "pages/", true, folder / "pages/"},
        {folder / "pages", false, ""},
        {folder / "nofolder/", false, ""},
        {"(Resource) " + (folder / "res/song.mp3"), true, "(Resource) " + (folder / "res/song.mp3")},
        {"(Resource) " + (folder / "res/none.mp3"), false, ""},
        {"(resource) " + (folder / "res/song.mp3"), false, ""},
        {folder / "elsewhere/here.html", true, folder / "elsewhere/here.html"},
        {folder / "gone/beside.html", true, folder / "saver/beside.html"},
        {"C:\\Documents\\beside.html", true, folder / "saver/beside.html"},
        {"C:\\Documents\\sample.html", true, folder / "builder/sample/sample.html"},
        {"sample.html", true, folder / "builder/sample/sample.html"},
        {"C:\\Documents\\nowhere.html", false, ""},
        {folder / "elsewhere", false, ""}, // a folder without its closing "/" is no file
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.item);
        // The item is copied because ResolveItem rewrites it; its result is checked only for
        // usable items.
        std::string item = c.item;
        EXPECT_EQ(ResolveItem(item), c.valid);
        if (c.valid) {
            EXPECT_EQ(item, c.result);
        }
    }
}

TEST_F(ContentListsTest, ProgramFolderComesBeforeTheSampleFolder)
{
    WriteFile(folder / "saver/both.mp3", "");
    WriteFile(folder / "builder/sample/both.mp3", "");
    LoadSaverData();
    // No file exists at this path, so its name decides; both folders hold that name, and the saver
    // folder's file is chosen.
    std::string item = "/music/both.mp3";
    ASSERT_TRUE(ResolveItem(item));
    EXPECT_EQ(item, folder / "saver/both.mp3");
}

TEST_F(ContentListsTest, RelativeItemsCountFromTheSaverFolderNeverTheCurrentFolder)
{
    // The show was started from another folder that holds files of the same
    // names as the saver's: they must never take the saver's place.
    for (const char *name : {"t440.mp3", "only-here.html", "sub/page.html", "res.mp3", "Web/x.url"})
        WriteFile(folder / (std::string("cwd/") + name), "");
    for (const char *name : {"t440.mp3", "sub/page.html", "Web/y.url"})
        WriteFile(folder / (std::string("saver/") + name), "");
    LoadSaverData();
    const std::filesystem::path started = std::filesystem::current_path();
    // From here on, a lookup relative to the current folder would find the decoy files in "cwd".
    std::filesystem::current_path(folder / "cwd");

    struct Case {
        std::string item;
        bool valid;
        std::string result;
    } cases[] = {
        {"t440.mp3", true, folder / "saver/t440.mp3"},
        {"./t440.mp3", true, folder / "saver/./t440.mp3"},
        {"sub/page.html", true, folder / "saver/sub/page.html"},
        {"only-here.html", false, ""},
        {"Web/", true, folder / "saver/Web/"},
        {"(Resource) res.mp3", false, ""},
        {"(Resource) t440.mp3", true, "(Resource) " + (folder / "saver/t440.mp3")},
    };
    // The loop uses EXPECT, not ASSERT, so a failure still reaches the restore of the current
    // folder below, which later tests rely on.
    for (Case &c : cases) {
        SCOPED_TRACE(c.item);
        std::string item = c.item;
        EXPECT_EQ(ResolveItem(item), c.valid);
        if (c.valid) {
            EXPECT_EQ(item, c.result);
        }
    }
    std::filesystem::current_path(started);
}

TEST_F(ContentListsTest, SectionsFillTheirListsByTheirRules)
{
    WriteFile(folder / "saver/song.mp3", "");
    WriteFile(folder / "saver/page.html", "");
    WriteFile(folder / "res/res.mp3", "");
    std::filesystem::create_directories(folder / "tunes");
    // Shortcuts are read from ".url" files in any letter case, with section and key in any case
    // and CR LF or LF line ends. An empty URL, another section, another extension and a subfolder
    // give nothing.
    WriteFile(folder / "links/one.url", "[InternetShortcut]\r\nURL=http://one.example/\r\n");
    WriteFile(folder / "links/TWO.URL", "[internetshortcut]\nurl=http://one.example/\n");
    WriteFile(folder / "links/empty.url", "[InternetShortcut]\nURL=\n");
    WriteFile(folder / "links/other.url", "[Other]\nURL=http://not.read/\n");
    WriteFile(folder / "links/notes.txt", "[InternetShortcut]\nURL=http://not.read/\n");
    WriteFile(folder / "links/sub/deep.url", "[InternetShortcut]\nURL=http://not.read/\n");

    // In Music, "1" and an empty value turn a key on and "0" turns it off; in Web "yes" turns it
    // on too. Missing files drop out. A folder with its "/" stays a folder in Music but is
    // replaced by its shortcuts' addresses in Web. A Web folder without "/" and a Web "(Resource)"
    // item are dropped.
    Load("[Music]\n"
         "song.mp3=1\n"
         "missing.mp3=1\n"
         "(Resource) " + (folder / "res/res.mp3") + "=1\n"
         + (folder / "tunes/") + "=\n"
         "http://radio.example/stream=0\n"
         "[Web]\n"
         "http://example.org/?a**1&b**2=1\n"
         "page.html=yes\n"
         "off.html=0\n"
         "http://off.example/=0\n"
         "(Resource) " + (folder / "res/res.mp3") + "=1\n"
         + (folder / "links/") + "=1\n"
         + (folder / "tunes") + "=1\n"
         "http://last.example/=\n");

    EXPECT_EQ(SaverSetting.MusicItems, (TStringList{folder / "saver/song.mp3",
                                                    "(Resource) " + (folder / "res/res.mp3"),
                                                    folder / "tunes/"}));

    // The shortcut files come in the folder listing's order, unsorted.
    TStringList web = SaverSetting.WebItems;
    // Both shortcuts to one address stay, so duplicates are not removed.
    ASSERT_EQ(web.size(), 5u);
    EXPECT_EQ(web[0], "http://example.org/?a=1&b=2");
    EXPECT_EQ(web[1], folder / "saver/page.html");
    EXPECT_EQ(web[2], "http://one.example/");
    EXPECT_EQ(web[3], "http://one.example/");
    EXPECT_EQ(web[4], "http://last.example/");
}

TEST_F(ContentListsTest, OnlyItemsWithinTheListingAreRead)
{
    // 200 addresses of 100 bytes: the listing holds 162 of them.
    std::string web = "[Web]\n";
    // Each key is 9 + 4 + 87 = 100 bytes and takes 101 bytes of a 16384-byte listing, plus one end
    // byte. 162 keys need 16363 bytes and fit; 163 would need 16464. So the last one kept is
    // number 1000 + 161 = 1161.
    for (int i = 0; i < 200; ++i)
        web += "http://h/" + std::to_string(1000 + i) + std::string(87, 'p') + "=1\n";
    Load(web);
    ASSERT_EQ(SaverSetting.WebItems.size(), 162u);
    EXPECT_EQ(SaverSetting.WebItems.back(), "http://h/1161" + std::string(87, 'p'));
}

TEST_F(ContentListsTest, ListsAreEmptiedByEveryLoad)
{
    Load("[Web]\nhttp://a/=1\n[Music]\nhttp://m/=1\n");
    ASSERT_EQ(SaverSetting.WebItems.size(), 1u);
    // Reloading leaves one item in each list rather than two, so every load starts from empty
    // lists.
    LoadSaverData();
    EXPECT_EQ(SaverSetting.WebItems.size(), 1u);
    EXPECT_EQ(SaverSetting.MusicItems.size(), 1u);
}

TEST_F(ContentListsTest, AddFolderShortcutsAppendsWithoutResolving)
{
    WriteFile(folder / "links/a.url", "[InternetShortcut]\nURL=id**7 not decoded\n");
    TStringList list{"existing"};
    // The URL value is appended as read, its "**" not decoded. A missing folder adds nothing and
    // raises nothing.
    AddFolderShortcuts(folder / "links/", list);
    AddFolderShortcuts(folder / "missing/", list);
    EXPECT_EQ(list, (TStringList{"existing", "id**7 not decoded"}));
}

TEST_F(ContentListsTest, ShortcutsAreReadOnlyWhenSmallAndRegular)
{
    // A shortcut is a few hundred bytes: one whose address lies beyond
    // 64 KB is no shortcut. A FIFO named like one is passed over without
    // waiting for a writer.
    WriteFile(folder / "links/a.url", "[InternetShortcut]\r\nURL=http://a/\r\n" + std::string(100000, ';') + "\r\n");
    WriteFile(folder / "links/b.url", std::string(70000, '\n') + "[InternetShortcut]\nURL=http://b/\n");
    ASSERT_EQ(mkfifo((folder / "links/c.url").c_str(), 0600), 0);
    // AddFolderShortcuts runs in a child process with ResultInChild's limit of 10, so a blocking
    // FIFO open ends the child rather than the test run. The address of a.url lies near its start
    // and is read despite the file's 100 KB; the address of b.url lies past 70000 bytes and is
    // not.
    const int result = testsupport::ResultInChild(
        [&] {
            TStringList list;
            AddFolderShortcuts(folder / "links/", list);
            return list == TStringList{"http://a/"} ? 0 : 1;
        },
        10);
    EXPECT_EQ(result, 0) << "1: other addresses, 142: blocked";
}
