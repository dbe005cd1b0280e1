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
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string LinkTarget(const std::string &path)
{
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

} // namespace

TEST(SaverFolder, ANewSaverIsTheProgramsLinkAndItsSettings)
{
    TempFolder temp;
    const std::string savers = SaversFolder(temp / "data");
    EXPECT_EQ(savers, temp / "data/websaver/savers");
    EXPECT_EQ(WriteNewSaver(savers, "My Saver", "[Set]\r\nScrName=My Saver\r\n", "/usr/bin/websaver", false), "");
    EXPECT_EQ(Names(savers), std::vector<std::string>{"My Saver"});
    EXPECT_EQ(Names(SaverFolderPath(savers, "My Saver")), (std::vector<std::string>{"My Saver", "My Saver.002"}));
    EXPECT_EQ(LinkTarget(SaverProgramPath(savers, "My Saver")), "/usr/bin/websaver");
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "My Saver")), "[Set]\r\nScrName=My Saver\r\n");
    EXPECT_TRUE(SaverExists(savers, "My Saver"));
}

TEST(SaverFolder, ASaverThereIsReplacedOnlyWhenAsked)
{
    TempFolder temp;
    const std::string savers = temp / "savers";
    ASSERT_EQ(WriteNewSaver(savers, "S", "old", "/old/program", false), "");
    WriteFile(SaverFolderPath(savers, "S") + "/mine.html", "kept?");

    EXPECT_NE(WriteNewSaver(savers, "S", "new", "/new/program", false).find("there already"), std::string::npos);
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "S")), "old");
    EXPECT_EQ(Names(savers), std::vector<std::string>{"S"});

    EXPECT_EQ(WriteNewSaver(savers, "S", "new", "/new/program", true), "");
    EXPECT_EQ(ReadFile(SaverSettingsPath(savers, "S")), "new");
    EXPECT_EQ(LinkTarget(SaverProgramPath(savers, "S")), "/new/program");
    // Nothing of the old one, nothing aside.
    EXPECT_EQ(Names(savers), std::vector<std::string>{"S"});
    EXPECT_EQ(Names(SaverFolderPath(savers, "S")), (std::vector<std::string>{"S", "S.002"}));
}

TEST(SaverFolder, AFailedWriteLeavesNothingBehind)
{
    TempFolder temp;
    const std::string savers = temp / "savers";
    ASSERT_EQ(WriteNewSaver(savers, "Old", "old", "/p", false), "");
    chmod(savers.c_str(), 0555);
    // As an ordinary user, whom the permissions bind.
    EXPECT_EQ(ResultInChild(
                  [&] {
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
    EXPECT_EQ(RewriteSettings(temp / "S.002", "new\r\n"), "");
    EXPECT_EQ(ReadFile(temp / "S.002"), "new\r\n");
    EXPECT_NE(RewriteSettings(temp / "missing/S.002", "x"), "");
}

TEST(SaverFolder, FilesAndFoldersAreChecked)
{
    TempFolder temp;
    WriteFile(temp / "page.html", "<p>");
    WriteFile(temp / "secret.html", "<p>");
    chmod((temp / "secret.html").c_str(), 0600);
    chmod(temp.path().c_str(), 0755);
    EXPECT_EQ(ReadableFileProblem(temp / "page.html"), "");
    EXPECT_NE(ReadableFileProblem(temp / "missing.html").find("does not exist"), std::string::npos);
    EXPECT_NE(ReadableFileProblem(temp.path()).find("Not a file"), std::string::npos);
    EXPECT_NE(ReadableFileProblem("").find("does not exist"), std::string::npos);

    EXPECT_EQ(WritableFolderProblem(temp / "new/deeper"), "");
    EXPECT_NE(WritableFolderProblem(temp / "page.html/below").find("Not a folder"), std::string::npos);
    std::filesystem::create_directory(temp / "locked");
    chmod((temp / "locked").c_str(), 0555);
    EXPECT_EQ(ResultInChild(
                  [&] {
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
    EXPECT_EQ(entry, config + "/autostart/websaver-idle.desktop");

    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", true), "");
    EXPECT_EQ(ReadFile(entry), AutostartEntry("S", "/s/S/S"));
    EXPECT_TRUE(AutostartRunsSaver(config, "/s/S/S"));
    EXPECT_FALSE(AutostartRunsSaver(config, "/s/T/T"));
    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", false), "");
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(SetAutostart(config, "S", "/s/S/S", false), ""); // nothing there, nothing to do

    // The user's own entry is neither replaced nor removed.
    const std::string own = "[Desktop Entry]\nType=Application\nExec=\"/mine\" --idle\n";
    WriteFile(entry, own);
    EXPECT_FALSE(AutostartRunsSaver(config, "/mine"));
    EXPECT_NE(SetAutostart(config, "S", "/s/S/S", true).find("of your own"), std::string::npos);
    EXPECT_NE(SetAutostart(config, "S", "/s/S/S", false).find("of your own"), std::string::npos);
    EXPECT_EQ(ReadFile(entry), own);
}

TEST(SaverFolder, XScreensaversSettingsFileTellsItIsTheUsers)
{
    TempFolder temp;
    WriteFile(temp / "home/.xscreensaver", "programs:\n");
    EXPECT_TRUE(XScreensaverInUse(temp / "home"));
}

TEST(SaverFolder, TheRunningProgramIsFoundByItsRealPath)
{
    const std::string path = RunningProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(std::filesystem::canonical(path).string(), path);
    EXPECT_NE(path.find("websaver_maker_logic_tests"), std::string::npos);
}
