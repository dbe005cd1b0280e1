/*
 * Tests OpenOwnFolders, which walks a list of folder names under a home folder one step at a time.
 * It returns a status, the path where it stopped, and an open descriptor on success. The tests
 * expect each step's folder to end with mode 0700, a symbolic link at any step to be refused
 * without touching its target, and a file or another user's folder to stop the walk at that path.
 */
#include "TestSupport.h"
#include "util/OwnFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempFolder;
using util::OpenOwnFolders;
using util::TFolderStatus;

namespace {

mode_t ModeOf(const std::string &path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    // The file type bits are masked off so only permission bits are compared. lstat reports a link
    // itself, not its target.
    return status.st_mode & 07777;
}

} // namespace

TEST(OwnFolders, AreMadePrivateStepByStepAndTightenedWhereLoose)
{
    TempFolder temp;
    const std::string home = temp.path() + "home";
    mkdir(home.c_str(), 0700);
    mkdir((home + "/websaver").c_str(), 0700);
    // mkdir's mode is narrowed by the umask, so chmod sets exact modes afterwards.
    chmod(home.c_str(), 0755);
    // An existing folder of the user's that is too open: the walk must tighten it to 0700.
    chmod((home + "/websaver").c_str(), 0755); // the user's, but loose
    const util::TOwnFolder folder = OpenOwnFolders(home, {"websaver", "Saver", "pages"});
    ASSERT_EQ(folder.status, TFolderStatus::Opened);
    ASSERT_GE(folder.fd, 0);
    EXPECT_EQ(folder.path, home + "/websaver/Saver/pages");
    for (const char *step : {"/websaver", "/websaver/Saver", "/websaver/Saver/pages"})
        EXPECT_EQ(ModeOf(home + step), 0700u) << step;
    // The home folder is not a step of the walk, so its 0755 stays.
    EXPECT_EQ(ModeOf(home), 0755u); // the home is the user's to set
    close(folder.fd);
}

TEST(OwnFolders, RefuseALinkAtAnyStepAndLeaveWhatItPointsAt)
{
    const std::vector<std::string> steps{"websaver", "Saver", "pages"};
    // linked = 0 puts the link directly under home. linked = 2 puts it at "pages", the last step.
    for (size_t linked = 0; linked < steps.size(); ++linked) {
        SCOPED_TRACE("link at step " + std::to_string(linked));
        TempFolder temp;
        const std::string home = temp.path() + "home";
        const std::string bait = temp.path() + "bait";
        mkdir(bait.c_str(), 0700);
        chmod(bait.c_str(), 0755);
        std::string path = home;
        std::filesystem::create_directories(home);
        for (size_t i = 0; i < linked; ++i) {
            path += "/" + steps[i];
            mkdir(path.c_str(), 0700);
        }
        path += "/" + steps[linked];
        ASSERT_EQ(symlink(bait.c_str(), path.c_str()), 0);
        const util::TOwnFolder folder = OpenOwnFolders(home, steps);
        EXPECT_EQ(folder.status, TFolderStatus::Link);
        EXPECT_EQ(folder.fd, -1);
        // The reported path is the link's own, not its target's.
        EXPECT_EQ(folder.path, path);
        // The target keeps 0755 and stays empty, so nothing was created or chmodded through the
        // link.
        EXPECT_EQ(ModeOf(bait), 0755u);
        EXPECT_TRUE(std::filesystem::is_empty(bait));
    }
}

TEST(OwnFolders, RefuseAnotherUsersFolderAndPassOverAFile)
{
    TempFolder temp;
    const std::string home = temp.path() + "home";
    // Writing "home/websaver/Saver" as a file also creates "home/websaver" as a folder. The walk
    // then stops at the file with Failed.
    testsupport::WriteFile(home + "/websaver/Saver", "a file in the folder's place");
    util::TOwnFolder folder = OpenOwnFolders(home, {"websaver", "Saver", "pages"});
    EXPECT_EQ(folder.status, TFolderStatus::Failed);
    EXPECT_EQ(folder.path, home + "/websaver/Saver");

    // Giving a folder to another user needs root, so the rest of the test runs only as root.
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's folder needs root to make";
    const std::string other = home + "/websaver/Other";
    mkdir(other.c_str(), 0700);
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    folder = OpenOwnFolders(home, {"websaver", "Other", "pages"});
    EXPECT_EQ(folder.status, TFolderStatus::NotOwn);
    EXPECT_EQ(folder.path, other);
    // No step is created inside a folder that belongs to someone else.
    EXPECT_FALSE(std::filesystem::exists(other + "/pages"));

    // Ownership of the home itself is checked too: a home owned by another user stops the walk at
    // the home.
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    folder = OpenOwnFolders(home, {"websaver"});
    EXPECT_EQ(folder.status, TFolderStatus::NotOwn);
    EXPECT_EQ(folder.path, home);
}
