/*
 * Tests TStoreLock and the store's folder names. Two locks are taken on the same file name in a
 * temporary folder, through a descriptor of that folder. The second lock's outcome and its
 * BusyMessage text are checked for each pairing of Show and SignIn. The tests also check that the
 * lock file is created private, that a link at its name is refused, and which names
 * IsScreenFolderName accepts.
 */
#include "TestSupport.h"
#include "store/logic/StoreLock.h"
#include "store/logic/StoreNames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using store::TLockOutcome;
using store::TLockUse;
using store::TStoreLock;
using testsupport::TempFolder;

TEST(StoreLock, ShowsShareTheWindowHasItAlone)
{
    // Each case has a holder that takes the lock first and a comer that tries it while the holder
    // still has it. Only two shows can share it.
    struct Case {
        const char *name;
        TLockUse holder;
        TLockUse comer;
        TLockOutcome outcome;
        const char *message;
    } cases[] = {
        {"a second show", TLockUse::Show, TLockUse::Show, TLockOutcome::Taken, ""},
        {"a show while the window is open", TLockUse::SignIn, TLockUse::Show, TLockOutcome::HeldByWindow,
         "the sign-in window of \"Cams\" is open: the show starts when it is closed"},
        {"a second window", TLockUse::SignIn, TLockUse::SignIn, TLockOutcome::HeldByWindow,
         "the sign-in window of \"Cams\" is open already"},
        {"a window while a show runs", TLockUse::Show, TLockUse::SignIn, TLockOutcome::HeldByShows,
         "a show of \"Cams\" runs: the sign-in window opens when it has ended"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        // TStoreLock takes a folder descriptor and a name, so every lock in one case refers to the
        // same "lock" entry.
        const int folder = open(temp.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        {
            // The braces end both locks together, so the loop after them starts with the file
            // free.
            TStoreLock holder(folder, "lock", c.holder);
            ASSERT_EQ(holder.Outcome(), TLockOutcome::Taken);
            TStoreLock comer(folder, "lock", c.comer);
            EXPECT_EQ(comer.Outcome(), c.outcome);
            EXPECT_EQ(store::BusyMessage(c.comer, comer.Outcome(), "Cams"), c.message);
        }
        // Once the holder is gone, either use takes it.
        for (TLockUse use : {TLockUse::Show, TLockUse::SignIn})
            EXPECT_EQ(TStoreLock(folder, "lock", use).Outcome(), TLockOutcome::Taken);
        struct stat status {};
        ASSERT_EQ(fstatat(folder, "lock", &status, 0), 0);
        // Masking with 07777 keeps every permission bit, setuid, setgid and sticky included, so
        // anything beyond owner read and write fails the test.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        close(folder);
    }
}

TEST(StoreLock, ALinkInTheLockFilesPlaceIsNotFollowed)
{
    TempFolder temp;
    testsupport::WriteFile(temp / "bait", "bait");
    // The lock's name is a link to a file outside, made before any lock is taken.
    ASSERT_EQ(symlink((temp / "bait").c_str(), (temp / "lock").c_str()), 0);
    const int folder = open(temp.path().c_str(), O_RDONLY | O_DIRECTORY);
    TStoreLock lock(folder, "lock", TLockUse::Show);
    EXPECT_EQ(lock.Outcome(), TLockOutcome::Failed);
    // The target still holds its text, so the failed lock neither wrote through the link nor
    // truncated it.
    EXPECT_EQ(testsupport::ReadFile(temp / "bait"), "bait");
    close(folder);
}

TEST(StoreNames, ScreenFolders)
{
    // Index 0 gives the bare name and any other index gives "name-index".
    EXPECT_EQ(store::ScreenFolderName("pages", 0), "pages");
    EXPECT_EQ(store::ScreenFolderName("pages", 2), "pages-2");
    struct Case {
        const char *name;
        bool screenFolder;
    } cases[] = {
        {"pages", true},  {"pages-1", true},  {"pages-12", true}, {"pages-", false},   {"pages-01", false},
        {"pages-x", false}, {"pagesx", false}, {"copies", false},  {"pages-2a", false}, {"lock", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store::IsScreenFolderName(c.name, "pages"), c.screenFolder) << c.name;
}
