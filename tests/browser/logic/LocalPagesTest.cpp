// What a local page may read, on real files: its own folder and below,
// never a hidden name, never a step out, and only itself where its folder
// is shared; and a link switched while a page reads never hands out the
// file outside.
#include "browser/logic/LocalPages.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

using browser::GrantForPage;
using browser::GrantedPath;
using browser::OpenGranted;
using browser::TPageGrant;
using testsupport::WriteFile;

namespace {

// What a read of addressPath gives a page with grant: the file's text, or
// "REFUSED".
std::string Read(const TPageGrant &grant, const std::string &addressPath)
{
    const std::optional<std::string> relative = GrantedPath(grant, addressPath);
    if (!relative)
        return "REFUSED";
    const int fd = OpenGranted(grant, *relative);
    if (fd < 0)
        return "REFUSED";
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

class LocalPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(root / "home/u/saver/page.html", "PAGE");
        WriteFile(root / "home/u/saver/data.json", "DATA");
        WriteFile(root / "home/u/saver/my page.html", "SPACED");
        WriteFile(root / "home/u/saver/pages/deep.html", "DEEP");
        WriteFile(root / "home/u/saver/.env", "HIDDEN-FILE");
        WriteFile(root / "home/u/saver/.git/config", "HIDDEN-FOLDER");
        WriteFile(root / "home/u/saver-evil/secret.txt", "SECRET-PREFIX");
        WriteFile(root / "home/u/.ssh/id_rsa", "SECRET-KEY");
        WriteFile(root / "home/u/home-page.html", "HOME-PAGE");
        std::filesystem::create_symlink(root / "home/u/.ssh/id_rsa", root / "home/u/saver/key-link");
        std::filesystem::create_symlink("../.ssh/id_rsa", root / "home/u/saver/relative-key-link");
        std::filesystem::create_symlink(root / "home/u", root / "home/u/saver/home-link");
        std::filesystem::create_symlink("data.json", root / "home/u/saver/data-link");
        std::filesystem::create_symlink(".env", root / "home/u/saver/hidden-link");
        std::filesystem::create_directories(root / "home/u/saver/sub");
        mkfifo((root / "home/u/saver/fifo").c_str(), 0600);
        ::link((root / "home/u/saver-evil/secret.txt").c_str(), (root / "home/u/saver/hard-link.txt").c_str());
        // The home folder as the session may give it: through a link.
        std::filesystem::create_symlink(root / "home/u", root / "home-link");
        std::filesystem::create_symlink(root / "home", root / "homes-link");
        WriteFile(root / "home/homes-page.html", "HOMES-PAGE");
        // A shared temporary folder: world-writable with the sticky bit.
        WriteFile(root / "tmp/page.html", "TMP-PAGE");
        WriteFile(root / "tmp/other-users-file", "SECRET-TMP");
        chmod((root / "tmp").c_str(), 01777);
    }

    testsupport::TempFolder root;
};

TEST_F(LocalPages, APageReadsItsOwnFolderAndBelowOnly)
{
    const TPageGrant grant = GrantForPage(root / "home/u/saver/page.html", root / "home/u");
    EXPECT_FALSE(grant.onlyThePage);
    struct Case {
        std::string path;
        std::string got;
    } cases[] = {
        {"/page.html", "PAGE"},
        {"/data.json", "DATA"},
        {"/my%20page.html", "SPACED"},
        {"/pages/deep.html", "DEEP"},
        {"/pages%2Fdeep.html", "DEEP"}, // an encoded "/" is a "/"
        {"/data-link", "DATA"},         // a link that stays inside
        // Hidden names, plain or encoded, and links to them.
        {"/.env", "REFUSED"},
        {"/%2Eenv", "REFUSED"},
        {"/.git/config", "REFUSED"},
        {"/hidden-link", "REFUSED"},
        // Up and out, by every spelling.
        {"/../.ssh/id_rsa", "REFUSED"},
        {"/%2e%2e/.ssh/id_rsa", "REFUSED"},
        {"/..%2f.ssh/id_rsa", "REFUSED"},
        {"/../saver-evil/secret.txt", "REFUSED"},
        {"/pages/../data.json", "REFUSED"},
        {"/./data.json", "REFUSED"},
        // Links that lead out, absolute or relative, to a file or a folder.
        {"/key-link", "REFUSED"},
        {"/relative-key-link", "REFUSED"},
        {"/home-link/.ssh/id_rsa", "REFUSED"},
        {"/home-link/home-page.html", "REFUSED"},
        // Not files, or no file.
        {"/", "REFUSED"},
        {"/sub", "REFUSED"},
        {"/sub/", "REFUSED"},
        {"/fifo", "REFUSED"},
        {"/missing.html", "REFUSED"},
        {"/data.json%00.html", "REFUSED"},
        // A hard link: a second name, made in the folder, of a file outside.
        {"/hard-link.txt", "REFUSED"},
        {"data.json", "REFUSED"},
        {"", "REFUSED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Read(grant, c.path), c.got);
    }
}

TEST_F(LocalPages, APageInASharedFolderReadsOnlyItself)
{
    struct Case {
        std::string page;
        std::string home;
        std::string path;
        std::string got;
    } cases[] = {
        // Directly in the home folder.
        {root / "home/u/home-page.html", root / "home/u", "/home-page.html", "HOME-PAGE"},
        {root / "home/u/home-page.html", root / "home/u", "/.ssh/id_rsa", "REFUSED"},
        {root / "home/u/home-page.html", root / "home/u", "/saver/data.json", "REFUSED"},
        {root / "home/u/home-page.html", root / "home/u/", "/saver/data.json", "REFUSED"},
        // Directly in a shared temporary folder.
        {root / "tmp/page.html", "/nowhere", "/page.html", "TMP-PAGE"},
        {root / "tmp/page.html", "/nowhere", "/other-users-file", "REFUSED"},
        // Directly in the top folder: nothing but the page.
        {"/page.html", "/nowhere", "/etc/passwd", "REFUSED"},
        {"/page.html", "/nowhere", "/etc%2Fpasswd", "REFUSED"},
        {"/", "/nowhere", "/etc/passwd", "REFUSED"},
        // The home folder given through a link, the page's path a real one.
        {root / "home/u/home-page.html", root / "home-link", "/home-page.html", "HOME-PAGE"},
        {root / "home/u/home-page.html", root / "home-link", "/saver/data.json", "REFUSED"},
        {root / "home/u/home-page.html", root / "home-link/", "/saver/data.json", "REFUSED"},
        // Directly in the folder that holds the homes.
        {root / "home/homes-page.html", root / "home/u", "/homes-page.html", "HOMES-PAGE"},
        {root / "home/homes-page.html", root / "home/u", "/u/home-page.html", "REFUSED"},
        {root / "home/homes-page.html", root / "home-link", "/u/saver/data.json", "REFUSED"},
        // The home given through a link to the folder of homes.
        {root / "home/homes-page.html", root / "homes-link/u", "/u/home-page.html", "REFUSED"},
        {root / "home/u/home-page.html", root / "homes-link/u/", "/saver/data.json", "REFUSED"},
        // A folder of its own in the home folder is the page's.
        {root / "home/u/saver/page.html", root / "home/u", "/data.json", "DATA"},
        {root / "home/u/saver/page.html", root / "home-link", "/data.json", "DATA"},
        {root / "home/u/saver/page.html", root / "homes-link/u", "/data.json", "DATA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page + " " + c.path);
        EXPECT_EQ(Read(GrantForPage(c.page, c.home), c.path), c.got);
    }
    EXPECT_TRUE(GrantForPage("/page.html", "/nowhere").onlyThePage);
    EXPECT_TRUE(GrantForPage("/tmp/page.html", "/nowhere").onlyThePage);
    EXPECT_TRUE(GrantForPage("/home/page.html", "/nowhere").onlyThePage);
    EXPECT_TRUE(GrantForPage("/root/page.html", "/nowhere").onlyThePage);
}

// Bind mounts, which only root can make: in a mount namespace of this
// thread's own, private, so that none of them is seen outside. Each is
// undone before the test's folder is removed; none reaches outside it.
class BindMounts : public LocalPages {
protected:
    void SetUp() override
    {
        LocalPages::SetUp();
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0
            || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "bind mounts need root and a mount namespace";
    }
    void TearDown() override
    {
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
    }
    // folder shown also at alias (made here).
    void Bind(const std::string &folder, const std::string &alias)
    {
        std::filesystem::create_directories(alias);
        ASSERT_EQ(mount(folder.c_str(), alias.c_str(), nullptr, MS_BIND, nullptr), 0) << alias;
        mounted.push_back(alias);
    }
    std::vector<std::string> mounted;
};

TEST_F(BindMounts, AFolderReachedThroughABindMountIsTheFolderItself)
{
    Bind(root / "home/u", root / "alias/home");
    Bind(root / "home", root / "alias/homes");
    Bind(root / "tmp", root / "alias/tmp");
    // A page folder with the home bind-mounted inside it.
    Bind(root / "home/u", root / "home/u/saver/sub");
    struct Case {
        std::string page;
        std::string home;
        std::string path;
        std::string got;
    } cases[] = {
        // The home, under another name: the page reads itself alone.
        {root / "alias/home/home-page.html", root / "home/u", "/home-page.html", "HOME-PAGE"},
        {root / "alias/home/home-page.html", root / "home/u", "/saver/data.json", "REFUSED"},
        {root / "alias/home/home-page.html", root / "home-link", "/saver/data.json", "REFUSED"},
        // The folder of homes, a shared temporary folder.
        {root / "alias/homes/homes-page.html", root / "home/u", "/homes-page.html", "HOMES-PAGE"},
        {root / "alias/homes/homes-page.html", root / "home/u", "/u/home-page.html", "REFUSED"},
        {root / "alias/tmp/page.html", "/nowhere", "/other-users-file", "REFUSED"},
        // A folder of its own in the home is the page's, under any name.
        {root / "alias/home/saver/page.html", root / "home/u", "/data.json", "DATA"},
        // The home mounted below the page's folder gives nothing of itself.
        {root / "home/u/saver/page.html", root / "home/u", "/sub/home-page.html", "REFUSED"},
        {root / "home/u/saver/page.html", root / "home/u", "/sub/saver/data.json", "REFUSED"},
        {root / "home/u/saver/page.html", root / "home/u", "/data.json", "DATA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page + " " + c.path);
        EXPECT_EQ(Read(GrantForPage(c.page, c.home), c.path), c.got);
    }
}

TEST_F(LocalPages, TheFolderIsTheOneThePageWasShownFrom)
{
    // The page's folder is swapped for a link to the home folder while the
    // page shows: the page goes on reading the folder it was shown from.
    WriteFile(root / "home/u/swapped/page.html", "SWAPPED-PAGE");
    WriteFile(root / "home/u/swapped/data.json", "SWAPPED-DATA");
    const TPageGrant grant = GrantForPage(root / "home/u/swapped/page.html", root / "home/u");
    ASSERT_FALSE(grant.onlyThePage);
    std::filesystem::rename(root / "home/u/swapped", root / "home/u/swapped.real");
    std::filesystem::create_symlink(root / "home/u", root / "home/u/swapped");
    WriteFile(root / "home/u/data.json", "HOME-DATA");
    EXPECT_EQ(Read(grant, "/data.json"), "SWAPPED-DATA");
    EXPECT_EQ(Read(grant, "/page.html"), "SWAPPED-PAGE");
    EXPECT_EQ(Read(grant, "/home-page.html"), "REFUSED");
    EXPECT_EQ(Read(grant, "/saver/data.json"), "REFUSED");
    // A page shown just after the swap, from the path that was made real
    // before it, gets nothing of the link's target.
    const TPageGrant late = GrantForPage(root / "home/u/swapped/page.html", root / "home/u");
    EXPECT_EQ(Read(late, "/home-page.html"), "REFUSED");
    EXPECT_EQ(Read(late, "/data.json"), "REFUSED");
    // A page whose folder has gone reads nothing.
    const TPageGrant gone = GrantForPage(root / "home/u/none/page.html", root / "home/u");
    EXPECT_EQ(Read(gone, "/page.html"), "REFUSED");
}

TEST_F(LocalPages, ThePageItselfMayHaveOtherNames)
{
    ::link((root / "home/u/saver/page.html").c_str(), (root / "home/u/saver/page-too.html").c_str());
    const TPageGrant grant = GrantForPage(root / "home/u/saver/page.html", root / "home/u");
    EXPECT_EQ(Read(grant, "/page.html"), "PAGE");
    EXPECT_EQ(Read(grant, "/page-too.html"), "REFUSED");
}

TEST_F(LocalPages, ALinkSwitchedWhileAPageReadsNeverLeadsOut)
{
    // One thread switches a link between a file inside and a secret outside,
    // as fast as it can; the page keeps reading through the link.
    const std::string link = root / "home/u/saver/switching";
    const std::string inside = root / "home/u/saver/data.json";
    const std::string outside = root / "home/u/.ssh/id_rsa";
    const std::string spare = root / "home/u/saver/switching-new";
    std::filesystem::create_symlink(inside, link);
    std::atomic<bool> running{true};
    std::thread switcher([&] {
        for (bool out = true; running; out = !out) {
            ::unlink(spare.c_str());
            if (::symlink(out ? outside.c_str() : "data.json", spare.c_str()) == 0)
                std::rename(spare.c_str(), link.c_str());
        }
    });
    const TPageGrant grant = GrantForPage(root / "home/u/saver/page.html", root / "home/u");
    int data = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string got = Read(grant, "/switching");
        ASSERT_NE(got, "SECRET-KEY") << "after " << i << " reads";
        data += got == "DATA";
    }
    running = false;
    switcher.join();
    // The reads went through the link while it pointed inside.
    EXPECT_GT(data, 0);
}

} // namespace
