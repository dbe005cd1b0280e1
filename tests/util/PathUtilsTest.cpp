/*
 * Tests path helpers: the base name, case-insensitive search, rectangle sizes, the long file name,
 * the program folder, and folder listings. Most tests use a scratch folder, so real files are
 * checked.
 */
#include "TestSupport.h"
#include "util/PathUtils.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace util;
using testsupport::TempFolder;
using testsupport::WriteFile;

TEST(FileBaseName, CutsBeforeTheFirstOccurrenceOfTheExtension)
{
    struct Case {
        const char *path;
        const char *base;
    } cases[] = {
        {"/home/ann/savers/Web Saver(Vantix).scr", "Web Saver(Vantix)"},
        {"C:\\Savers\\Web Saver(Vantix).scr", "Web Saver(Vantix)"},
        {"/usr/bin/Web Saver", "Web Saver"},
        {"dir.d/name", "name"},
        {"dir.d\\name", "name"},
        {".scr", ""},
        {"My.scr Saver.scr", "My"},
        {"archive.tar.gz", "archive.tar"},
        {"/a:b/c:d.scr", "c:d"},
        {"", ""},
    };
    // Both "/" and "\" separate folders. The extension runs from the last dot, and the name is cut
    // at that extension's first appearance. So "My.scr Saver.scr" gives "My", while
    // "archive.tar.gz" gives "archive.tar".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileBaseName(c.path), c.base);
    }
}

TEST(PosNoCase, ComparesOnlyAsciiLettersWithoutCase)
{
    // Positions count from 1, and 0 means not found. "web" starts at character 11 of
    // "C:\SAVERS\WEB SAVER.SCR". An empty search text also gives 0.
    EXPECT_EQ(PosNoCase("web", "C:\\SAVERS\\WEB SAVER.SCR"), 11);
    EXPECT_EQ(PosNoCase("WEB", "web"), 1);
    EXPECT_EQ(PosNoCase("", "web"), 0);
    EXPECT_EQ(PosNoCase("xyz", "web"), 0);
    EXPECT_EQ(PosNoCase("\xC3\xA9", "CAF\xC3\x89"), 0); // é is not É
    // Positions count bytes: the two-byte é starts at byte 4 of "café".
    EXPECT_EQ(PosNoCase("\xC3\xA9", "caf\xC3\xA9"), 4);
}

TEST(Rect, WidthAndHeightMayBeNegative)
{
    // A rectangle is left, top, right, bottom. Width is 110 - 10 = 100, and swapped edges give
    // -100 with no reordering.
    EXPECT_EQ(RectWidth({10, 20, 110, 70}), 100);
    EXPECT_EQ(RectHeight({10, 20, 110, 70}), 50);
    EXPECT_EQ(RectWidth({110, 0, 10, 0}), -100);
    EXPECT_EQ(RectHeight({0, 70, 0, 20}), -50);
}

TEST(LongFileName, GivesTheOwnNameOfAnExistingPath)
{
    TempFolder folder;
    WriteFile(folder / "Web Saver(Vantix).scr", "x");
    EXPECT_EQ(LongFileName(folder / "Web Saver(Vantix).scr"), "Web Saver(Vantix).scr");
    // A missing file gives back the whole path unchanged.
    EXPECT_EQ(LongFileName(folder / "missing.scr"), folder / "missing.scr");
}

TEST(ProgramFolder, IsThePathTheProgramWasStartedUnder)
{
    TempFolder folder;
    // The program path is process-wide, so it is saved and restored for the tests that follow.
    const std::string saved = ProgramFilePath();
    // "sub/.." is folded away even though "sub" does not exist, so the folding works on the text.
    SetProgramFilePath(folder / "sub/../Web Saver");
    EXPECT_EQ(ProgramFilePath(), folder / "Web Saver");
    EXPECT_EQ(GetProgramFolder(), folder.path());
    // A backslash is part of the program's name, not a folder separator.
    SetProgramFilePath(folder / "Q\\Z");
    EXPECT_EQ(GetProgramFolder(), folder.path());
    SetProgramFilePath(saved);
}

TEST(ListFolderFiles, FindsMatchingFilesButNoFolders)
{
    TempFolder folder;
    WriteFile(folder / "web/a.url", "");
    WriteFile(folder / "web/B.URL", "");
    WriteFile(folder / "web/.hidden.url", "");
    WriteFile(folder / "web/notes.txt", "");
    WriteFile(folder / "web/sub.url/inner.url", ""); // a folder named like a match
    WriteFile(folder / "web/sub/deep.url", "");

    for (const std::string &dir : {folder / "web", folder / "web/"}) {
        SCOPED_TRACE(dir);
        // Starting with "stale" shows the list is cleared before filling. On a missing folder it
        // ends up empty.
        TStringList names{"stale"};
        ListFolderFiles(dir, "*.url", names);
        std::sort(names.begin(), names.end());
        // Matching ignores case and includes hidden names. It skips the folder named "sub.url" and
        // does not descend into subfolders.
        EXPECT_EQ(names, (TStringList{".hidden.url", "B.URL", "a.url"}));
    }

    TStringList names{"stale"};
    ListFolderFiles(folder / "missing/", "*.url", names);
    EXPECT_TRUE(names.empty());
    // "?" matches exactly one character, so ".hidden.url" is left out.
    ListFolderFiles(folder / "web/", "?.url", names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (TStringList{"B.URL", "a.url"}));
}
