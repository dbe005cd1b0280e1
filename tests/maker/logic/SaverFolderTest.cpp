// A saver of one's own on real files: its folder written whole or not at
// all, a saver there replaced only when asked, the autostart entry written
// and removed only when it is this program's, and the checks of files and
// folders.
#include "maker/logic/SaverFolder.h"

#include "maker/logic/MakerRules.h"
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace maker;
using testsupport::ReadFile;
using testsupport::ResultInChild;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

// The names in folder, hidden ones too.
std::vector<std::string> Names(const std::string &folder)
{
    // Directory iteration skips "." and "..", so only real entries are collected; a missing folder
    // makes the iterator throw, which fails the test instead of returning an empty list.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorting makes the comparisons below independent of the order the filesystem lists entries
    // in. It is plain byte order, so "." sorts before capitals and capitals before lower case.
    std::sort(names.begin(), names.end());
    return names;
}

std::string LinkTarget(const std::string &path)
{
    // With the error_code overload a path that is missing or is not a link gives an empty path
    // instead of throwing, so a check reads "" and fails by value.
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

} // namespace

TEST(SaverFolder, ANewSaverIsTheProgramsLinkAndItsSettings)
{
    TempFolder temp;
    // The folder of savers is websaver/savers under the data folder given, as the next check
    // spells out.
    const std::string savers = SaversFolder(temp / "data");
    EXPECT_EQ(savers, temp / "data/websaver/savers");
    // An empty string is success. The final false asks that a saver already there be left alone,
    // as the next test shows.
    EXPECT_EQ(WriteNewSaver(savers, "My Saver", "[Set]\r\nScrName=My Saver\r\n", "/usr/bin/websaver", false), "");
    EXPECT_EQ(Names(savers), std::vector<std::string>{"My Saver"});
    // The saver's folder holds exactly two entries: the program link named as the saver, and the
    // settings file, which is the same name with ".002" after it.
    EXPECT_EQ(Names(SaverFolderPath(savers, "My Saver")), (std::vector<std::string>{"My Saver", "My Saver.002"}));
    EXPECT_EQ(LinkTarget(SaverProgramPath(savers, "My Saver")), "/usr/bin/websaver");
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "My Saver")), "[Set]\r\nScrName=My Saver\r\n");
    EXPECT_TRUE(SaverExists(savers, "My Saver"));
}

TEST(SaverFolder, ASaverThereIsReplacedOnlyWhenAskedAndKeepsTheUsersFiles)
{
    TempFolder temp;
    const std::string savers = temp / "savers";
    ASSERT_EQ(WriteNewSaver(savers, "S", "old", "/old/program", false), "");
    const std::string folder = SaverFolderPath(savers, "S");
    WriteFile(folder + "/mine.html", "<p>mine");
    WriteFile(folder + "/Music/song.mp3", "song");
    WriteFile(folder + "/.hidden", "mine too");

    // Without the replace flag the call only reports "there already", and the settings and the
    // folder list stay as they were.
    EXPECT_NE(WriteNewSaver(savers, "S", "new", "/new/program", false).find("there already"), std::string::npos);
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "S")), "old");
    EXPECT_EQ(Names(savers), std::vector<std::string>{"S"});

    struct stat before {};
    // The inode of the old settings file is kept so it can be compared after the replacement.
    stat(SaverSettingsPath(savers, "S").c_str(), &before);
    EXPECT_EQ(WriteNewSaver(savers, "S", "new", "/new/program", true), "");
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "S")), "new");
    EXPECT_EQ(LinkTarget(SaverProgramPath(savers, "S")), "/new/program");
    // The settings file is a new file, never the old one written over.
    struct stat after {};
    stat(SaverSettingsPath(savers, "S").c_str(), &after);
    // A different inode shows the settings came in as a new file, so anything still holding the
    // old file is not left with a half-written one.
    EXPECT_NE(before.st_ino, after.st_ino);
    // The user's files stay; nothing of the Make is left beside them.
    EXPECT_EQ(Names(savers), std::vector<std::string>{"S"});
    // ASCII order gives ".hidden", "Music", "S", "S.002", "mine.html": the user's hidden file,
    // subfolder and page survive the replacement untouched.
    EXPECT_EQ(Names(folder), (std::vector<std::string>{".hidden", "Music", "S", "S.002", "mine.html"}));
    EXPECT_EQ(ReadFile(folder + "/mine.html"), "<p>mine");
    EXPECT_EQ(ReadFile(folder + "/Music/song.mp3"), "song");

    // A saver whose program or settings went: they come back.
    std::filesystem::remove(SaverProgramPath(savers, "S"));
    // With both the link and the settings file removed, a replacement still succeeds and writes
    // both of them again.
    std::filesystem::remove(SaverSettingsPath(savers, "S"));
    EXPECT_EQ(WriteNewSaver(savers, "S", "again", "/p", true), "");
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "S")), "again");
    EXPECT_EQ(LinkTarget(SaverProgramPath(savers, "S")), "/p");
    // The user's files survive the second replacement as well.
    EXPECT_EQ(Names(folder), (std::vector<std::string>{".hidden", "Music", "S", "S.002", "mine.html"}));
}

TEST(SaverFolder, WhatCannotBeReplacedIsLeftAsItIs)
{
    TempFolder temp;
    const std::string savers = temp / "savers";
    // A folder where the settings file would go: neither file changes.
    ASSERT_EQ(WriteNewSaver(savers, "S", "old", "/old", false), "");
    std::filesystem::remove(SaverSettingsPath(savers, "S"));
    // A folder now stands where the settings file goes, so the replacement cannot put a file
    // there.
    std::filesystem::create_directory(SaverSettingsPath(savers, "S"));
    // The error names the folder. The link checked next still points at /old, so the link is not
    // switched when the settings cannot follow.
    EXPECT_NE(WriteNewSaver(savers, "S", "new", "/new", true).find("is a folder"), std::string::npos);
    EXPECT_EQ(LinkTarget(SaverProgramPath(savers, "S")), "/old");
    EXPECT_EQ(Names(SaverFolderPath(savers, "S")), (std::vector<std::string>{"S", "S.002"}));
    // A file where the saver's folder would be.
    WriteFile(savers + "/F", "a file");
    // A regular file named like the saver stops the Make with "no folder". The file keeps its text
    // and nothing is added beside it.
    EXPECT_NE(WriteNewSaver(savers, "F", "new", "/new", true).find("no folder"), std::string::npos);
    EXPECT_EQ(ReadFile(savers + "/F"), "a file");
    // "F" sorts before "S"; no leftover of the failed Make shows up in the list.
    EXPECT_EQ(Names(savers), (std::vector<std::string>{"F", "S"}));
}

TEST(SaverFolder, TheNextMakeClearsWhatAKilledMakeLeft)
{
    TempFolder temp;
    const std::string savers = temp / "savers";
    ASSERT_EQ(WriteNewSaver(savers, "S", "old", "/p", false), "");
    const std::string folder = SaverFolderPath(savers, "S");
    // As a Make killed at each of its steps leaves them: a new saver's
    // folder, empty or with its files, and a replacement's new files.
    std::filesystem::create_directory(savers + "/.T.new-a1B2c3");
    // Leftovers take the form dot, saver name, ".new-", six letters or digits. The name may hold a
    // space, and the folder may be empty or hold a link and a settings file.
    std::filesystem::create_directory(savers + "/.U V.new-xyzXYZ");
    std::filesystem::create_symlink("/p", savers + "/.U V.new-xyzXYZ/U V");
    WriteFile(savers + "/.U V.new-xyzXYZ/U V.002", "half");
    // Inside a saver's folder the leftovers are a link for the program's name and a plain file for
    // the settings name.
    std::filesystem::create_symlink("/p", folder + "/.S.new-000000");
    WriteFile(folder + "/.S.002.new-abcdef", "new");
    // What only looks like them stays: the user's, or not what a Make writes.
    const std::vector<std::string> kept = {".W.new-short", ".W.old-abcdef", "W.new-abcdef", ".W.new-abcdef"};
    // The kept names miss the pattern: a short suffix, "old" for "new", no leading dot.
    // ".W.new-abcdef" matches it but gets a user file, mine.html, below.
    for (const std::string &name : kept)
        std::filesystem::create_directory(savers + "/" + name);
    WriteFile(savers + "/.W.new-abcdef/mine.html", "mine");
    // A plain file at the savers level, a plain file where a link belongs, and a folder with ".d"
    // after the name do not match what a Make writes, so they stay.
    WriteFile(savers + "/.X.new-abcdef", "a file");
    WriteFile(folder + "/.S.new-abcdef", "a file, no link");
    std::filesystem::create_directory(folder + "/.S.002.new-abcdef.d");

    // Making an unrelated saver clears the leftovers at the savers level only: .T and .U V go,
    // everything in the kept list stays, and S's folder is not touched.
    EXPECT_EQ(WriteNewSaver(savers, "Other", "o", "/p", false), "");
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".X.new-abcdef", "Other", "S"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(savers), expected);
    EXPECT_EQ(ReadFile(savers + "/.W.new-abcdef/mine.html"), "mine");
    // The saver's own folder is cleared when it is made again.
    EXPECT_EQ(Names(folder), (std::vector<std::string>{".S.002.new-abcdef", ".S.002.new-abcdef.d", ".S.new-000000",
                                                       ".S.new-abcdef", "S", "S.002"}));
    // Replacing S clears its own folder. The link .S.new-000000 and the file .S.002.new-abcdef go;
    // the look-alikes stay.
    EXPECT_EQ(WriteNewSaver(savers, "S", "new", "/p", true), "");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{".S.002.new-abcdef.d", ".S.new-abcdef", "S", "S.002"}));
    // So is a saver whose lists alone are written again.
    std::filesystem::create_directory(savers + "/.T.new-a1B2c3");
    std::filesystem::create_symlink("/p", folder + "/.S.new-000000");
    // Rewriting the settings alone clears leftovers at both levels, just as a full Make of S does.
    EXPECT_EQ(RewriteSaverSettings(savers, "S", "lists"), "");
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "S")), "lists");
    EXPECT_FALSE(std::filesystem::exists(savers + "/.T.new-a1B2c3"));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{".S.002.new-abcdef.d", ".S.new-abcdef", "S", "S.002"}));
}

TEST(SaverFolder, AMakeUnderWayKeepsItsFiles)
{
    TempFolder temp;
    const std::string savers = temp / "savers";
    std::filesystem::create_directories(savers + "/.T.new-a1B2c3");
    // Another Make holds the folder of savers while it writes: its files
    // are not cleared, and this Make goes on beside it.
    const int other = open(savers.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    // A shared flock on the folder of savers stands for another Make at work. While the lock is
    // held, leftovers are not cleared, yet writing S still succeeds.
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    EXPECT_EQ(WriteNewSaver(savers, "S", "s", "/p", false), "");
    EXPECT_EQ(Names(savers), (std::vector<std::string>{".T.new-a1B2c3", "S"}));
    // Closing the descriptor drops the lock, so the next Make, a replacement of S, clears
    // .T.new-a1B2c3.
    close(other);
    EXPECT_EQ(WriteNewSaver(savers, "S", "s", "/p", true), "");
    EXPECT_EQ(Names(savers), std::vector<std::string>{"S"});
}

TEST(SaverFolder, AFailedWriteLeavesNothingBehind)
{
    TempFolder temp;
    const std::string savers = temp / "savers";
    ASSERT_EQ(WriteNewSaver(savers, "Old", "old", "/p", false), "");
    // Mode 0555 takes write permission off the folder of savers for every user.
    chmod(savers.c_str(), 0555);
    // As an ordinary user, whom the permissions bind.
    EXPECT_EQ(ResultInChild(
                  [&] {
                      // A new saver and a replacement of Old must both report "cannot be written".
                      // The child's 0 passes the check and 1 fails it.
                      const std::string made = WriteNewSaver(savers, "New", "new", "/p", false);
                      const std::string replaced = WriteNewSaver(savers, "Old", "new", "/p", true);
                      return made.find("cannot be written") != std::string::npos
                                     && replaced.find("cannot be written") != std::string::npos
                                 ? 0
                                 : 1;
                  },
                  20, true),
              0);
    chmod(savers.c_str(), 0755);
    EXPECT_EQ(Names(savers), std::vector<std::string>{"Old"});
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "Old")), "old");
    // A bad name writes nothing either.
    EXPECT_NE(WriteNewSaver(savers, "../escape", "x", "/p", false), "");
    EXPECT_EQ(Names(savers), std::vector<std::string>{"Old"});
    EXPECT_FALSE(std::filesystem::exists(temp / "escape"));
}

TEST(SaverFolder, ASettingsFileIsRewrittenWhole)
{
    TempFolder temp;
    WriteFile(temp / "S.002", "old");
    // The whole file is replaced by the new text, CRLF endings included.
    EXPECT_EQ(RewriteSettings(temp / "S.002", "new\r\n"), "");
    EXPECT_EQ(ReadFile(temp / "S.002"), "new\r\n");
    // A folder that does not exist is not created for the file; the call reports a problem.
    EXPECT_NE(RewriteSettings(temp / "missing/S.002", "x"), "");
}

TEST(SaverFolder, FilesAndFoldersAreChecked)
{
    TempFolder temp;
    WriteFile(temp / "page.html", "<p>");
    WriteFile(temp / "secret.html", "<p>");
    // Owner-only read permission, refused in the child below.
    chmod((temp / "secret.html").c_str(), 0600);
    chmod(temp.path().c_str(), 0755);
    EXPECT_EQ(ReadableFileProblem(temp / "page.html"), "");
    EXPECT_NE(ReadableFileProblem(temp / "missing.html").find("does not exist"), std::string::npos);
    EXPECT_NE(ReadableFileProblem(temp.path()).find("Not a file"), std::string::npos);
    // An empty path counts as a file that does not exist.
    EXPECT_NE(ReadableFileProblem("").find("does not exist"), std::string::npos);

    // A folder two levels deep that does not exist yet counts as writable, with no problem to
    // report.
    EXPECT_EQ(WritableFolderProblem(temp / "new/deeper"), "");
    // A path below a regular file reports "Not a folder".
    EXPECT_NE(WritableFolderProblem(temp / "page.html/below").find("Not a folder"), std::string::npos);
    std::filesystem::create_directory(temp / "locked");
    chmod((temp / "locked").c_str(), 0555);
    EXPECT_EQ(ResultInChild(
                  [&] {
                      // The child must see both refusals: the file as unreadable and the path
                      // under the 0555 folder as unwritable.
                      return ReadableFileProblem(temp / "secret.html").find("cannot be read") != std::string::npos
                                     && WritableFolderProblem(temp / "locked/savers").find("cannot be written")
                                            != std::string::npos
                                 ? 0
                                 : 1;
                  },
                  20, true),
              0);
}

TEST(SaverFolder, TheAutostartEntryIsWrittenAndRemovedOnlyWhenItIsOurs)
{
    TempFolder temp;
    const std::string config = temp / "config";
    const std::string entry = AutostartPath(config);
    // The entry has a fixed name under the autostart folder of the config folder given.
    EXPECT_EQ(entry, config + "/autostart/websaver-idle.desktop");

    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", true), "");
    EXPECT_EQ(ReadFile(entry), AutostartEntry("S", "/s/S/S"));
    EXPECT_TRUE(AutostartRunsSaver(config, "/s/S/S"));
    EXPECT_FALSE(AutostartRunsSaver(config, "/s/T/T"));
    // A name and path holding "%" still give an entry that is recognised as running that saver.
    EXPECT_EQ(SetAutostart(config, "100%", "/s/100%/100%", true), "");
    EXPECT_TRUE(AutostartRunsSaver(config, "/s/100%/100%"));
    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", true), "");
    // Off, it stays as a hidden entry: the package's would run again without it.
    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", false), "");
    // Turning it off keeps an entry, the one built with false, and that entry no longer counts as
    // running the saver.
    EXPECT_EQ(ReadFile(entry), AutostartEntry("S", "/s/S/S", false));
    EXPECT_FALSE(AutostartRunsSaver(config, "/s/S/S"));
    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", true), "");
    EXPECT_TRUE(AutostartRunsSaver(config, "/s/S/S"));
    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", false), "");
    std::filesystem::remove(entry);
    // With no entry there, turning it off succeeds without creating one.
    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", false), ""); // nothing there, nothing to do
    EXPECT_FALSE(std::filesystem::exists(entry));

    // The user's own entry is neither replaced nor removed.
    const std::string own = "[Desktop Entry]\nType=Application\nExec=\"/mine\" --idle\n";
    // An entry not written by this program, even with an Exec line, counts as the user's own.
    WriteFile(entry, own);
    EXPECT_FALSE(AutostartRunsSaver(config, "/mine"));
    // Turning it on and turning it off both refuse with "of your own", and the file keeps the
    // user's text.
    EXPECT_NE(SetAutostart(config, "S", "/s/S/S", true).find("of your own"), std::string::npos);
    EXPECT_NE(SetAutostart(config, "S", "/s/S/S", false).find("of your own"), std::string::npos);
    EXPECT_EQ(ReadFile(entry), own);
}

TEST(SaverFolder, XScreensaversSettingsFileTellsItIsTheUsers)
{
    TempFolder temp;
    WriteFile(temp / "home/.xscreensaver", "programs:\n");
    // A ~/.xscreensaver file counts as xscreensaver in use, whatever it holds.
    EXPECT_TRUE(XScreensaverInUse(temp / "home"));
}

TEST(SaverFolder, TheRunningProgramIsFoundByItsRealPath)
{
    const std::string path = RunningProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // The path is already canonical, so no links or ".." are left in it.
    EXPECT_EQ(std::filesystem::canonical(path).string(), path);
    EXPECT_NE(path.find("websaver_maker_logic_tests"), std::string::npos);
}
