// The browser host's request rules, without the engine: which requests a
// page may make, which addresses the show navigates to, which new windows
// reach the desktop.
#include "platform/logic/RequestRules.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using platform::TRequestFlags;
using platform::TRequestKind;
using testsupport::WriteFile;

namespace {

// A saver folder, a folder whose name starts like it, and files of the user
// outside both.
class RequestRules : public ::testing::Test {
protected:
    // SetUp builds a tree under the temporary root. It makes two allowed folders, a sibling whose
    // name begins like the saver folder, a key file outside both, and three links. Two links lead
    // out of the saver folder and one leads into it from outside.
    void SetUp() override
    {
        WriteFile(root / "home/u/saver/page.html", "");
        WriteFile(root / "home/u/saver/pages/deep.html", "");
        WriteFile(root / "home/u/saver/my page.html", "");
        WriteFile(root / "home/u/saver-evil/secret.txt", "");
        WriteFile(root / "home/u/.ssh/id_rsa", "");
        WriteFile(root / "builder/sample/s.html", "");
        // key-link sits inside the saver folder but resolves to the key file outside it, so a text
        // check on the address alone would let it pass; the cases expect it refused.
        std::filesystem::create_symlink(root / "home/u/.ssh/id_rsa", root / "home/u/saver/key-link");
        std::filesystem::create_symlink(root / "home/u", root / "home/u/saver/home-link");
        // saver-link lies outside the allowed folders but resolves to the saver folder, and the
        // cases expect requests through it to be allowed.
        std::filesystem::create_symlink(root / "home/u/saver", root / "saver-link");
        // The saver folder is given with a closing slash and the sample folder without one, so the
        // same cases cover both spellings.
        folders = {root / "home/u/saver/", root / "builder/sample"};
    }

    std::string File(const std::string &path) const { return "file://" + (root / path); }

    testsupport::TempFolder root;
    // The allowed folders handed to RefuseRequest; SetUp fills them before any test body runs.
    platform::TLocalFolders folders;
};

TEST_F(RequestRules, FileRequestsStayInsideTheSaversFolders)
{
    // With no flag set, file addresses are decided by the folder rule alone; the http and data
    // rows are expected to pass here because no flag refuses them.
    const TRequestFlags none;
    // Expectations worth noting: a file that does not exist yet inside the folder is allowed, so
    // existence is not required. "%20" is decoded and allowed. "%2e%2e", an encoded "/" and "%00"
    // are refused, so decoding comes before the containment check, not after it.
    struct Case {
        std::string address;
        bool refused;
    } cases[] = {
        {File("home/u/saver/page.html"), false},
        {File("home/u/saver/pages/deep.html"), false},
        {File("home/u/saver/not-yet-there.html"), false},
        {File("home/u/saver"), false},
        {File("home/u/saver/"), false},
        {File("home/u/saver/my%20page.html"), false},
        {File("home/u/saver/page.html?x=1#top"), false},
        {"file://localhost" + (root / "home/u/saver/page.html"), false},
        {File("builder/sample/s.html"), false},
        {File("saver-link/page.html"), false}, // a link to the saver folder is the saver folder
        // The user's files, by every trick in the path.
        {File("home/u/.ssh/id_rsa"), true},
        {File("home/u/saver-evil/secret.txt"), true},   // a name that starts like the folder's
        {File("home/u/saver/../.ssh/id_rsa"), true},    // up and out
        {File("home/u/saver/%2e%2e/.ssh/id_rsa"), true}, // up and out, encoded
        {File("home/u/saver/..%2f.ssh/id_rsa"), true},
        {File("home/u/saver%2f..%2f.ssh/id_rsa"), true},
        {File("home/u/saver/key-link"), true},          // a link out of the folder
        {File("home/u/saver/home-link/.ssh/id_rsa"), true},
        {File("home/u/saver/page.html%00.txt"), true},
        {File("home/u/saver-evil/../saver-evil/secret.txt"), true},
        {"file:///etc/passwd", true},
        {"file://elsewhere" + (root / "home/u/saver/page.html"), true}, // another machine's file
        {"FILE:///etc/passwd", true},
        {"file:etc/passwd", true},
        // Not files: the flags decide.
        {"http://127.0.0.1/home/u/.ssh/id_rsa", false},
        {"data:text/plain,x", false},
    };
    // Every case runs for five kinds, so the folder rule must give the same answer whatever the
    // kind; PlugIn is not among them.
    for (const TRequestKind kind : {TRequestKind::MainFrame, TRequestKind::SubFrame, TRequestKind::Image,
                                    TRequestKind::Media, TRequestKind::Other}) {
        for (const Case &c : cases) {
            // The kind is traced as its integer value, so a failure names the enumerator by
            // position.
            SCOPED_TRACE(c.address + " as kind " + std::to_string(static_cast<int>(kind)));
            EXPECT_EQ(platform::RefuseRequest(kind, c.address, none, folders), c.refused);
        }
    }
    // Without folders no file loads at all.
    EXPECT_TRUE(platform::RefuseRequest(TRequestKind::MainFrame, File("home/u/saver/page.html"), none, {}));
    // A folder given with "." or ".." or a closing "/" counts as itself.
    EXPECT_FALSE(platform::RefuseRequest(TRequestKind::Other, File("home/u/saver/page.html"), none,
                                         {root / "home/u/saver-evil/../saver/./"}));
    // The folder "saver/.." normalises to the common parent, so a file in saver-evil is inside it;
    // the rule compares resolved folders, not text prefixes.
    EXPECT_FALSE(platform::RefuseRequest(TRequestKind::Other, File("home/u/saver-evil/secret.txt"), none,
                                         {root / "home/u/saver/.."})); // the parent holds both
}

// Each row turns on one flag. With videos blocked, ".webm" is refused but ".MP3" with a query and
// an encoded ".ogg" pass, so the name check ignores case and query and decodes first. A frame
// ending ".swf" or ".CLASS" counts as an object or applet. Offline refuses web, secure socket and
// ftp addresses in any case, but not data addresses.
TEST(RequestRulesFlags, EachFlagRefusesItsKindOfRequest)
{
    // Arguments are taken in field order: images, videos, java, objects, offline.
    auto flags = [](bool images, bool videos, bool java, bool objects, bool offline) {
        TRequestFlags f;
        f.blockImages = images;
        f.blockVideos = videos;
        f.blockJava = java;
        f.blockObjects = objects;
        f.offline = offline;
        return f;
    };
    const TRequestFlags none = flags(false, false, false, false, false);
    struct Case {
        const char *what;
        TRequestKind kind;
        const char *address;
        TRequestFlags flags;
        bool refused;
    } cases[] = {
        {"image", TRequestKind::Image, "http://h/a.png", flags(true, false, false, false, false), true},
        {"image allowed", TRequestKind::Image, "http://h/a.png", none, false},
        {"film", TRequestKind::Media, "http://h/a.webm", flags(false, true, false, false, false), true},
        {"sound with videos off", TRequestKind::Media, "http://h/a.MP3?x=1", flags(false, true, false, false, false), false},
        {"encoded sound name", TRequestKind::Media, "http://h/a%2Eogg", flags(false, true, false, false, false), false},
        {"plug-in request", TRequestKind::PlugIn, "http://h/x", flags(false, false, false, true, false), true},
        {"applet", TRequestKind::PlugIn, "http://h/a.jar", flags(false, false, true, false, false), true},
        {"plug-in, no flag", TRequestKind::PlugIn, "http://h/a.jar", none, false},
        {"object as frame", TRequestKind::SubFrame, "http://h/film.swf", flags(false, false, false, true, false), true},
        {"frame", TRequestKind::SubFrame, "http://h/page.html", flags(false, false, false, true, false), false},
        {"applet as frame", TRequestKind::SubFrame, "http://h/A.CLASS", flags(false, false, true, false, false), true},
        {"offline http", TRequestKind::MainFrame, "http://h/", flags(false, false, false, false, true), true},
        {"offline wss", TRequestKind::Other, "WSS://h/", flags(false, false, false, false, true), true},
        {"offline ftp", TRequestKind::Other, "ftp://h/", flags(false, false, false, false, true), true},
        {"offline data", TRequestKind::Image, "data:image/png;base64,AA", flags(false, false, false, false, true), false},
        {"online http", TRequestKind::Other, "https://h/", none, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No folders are given; none of these addresses is a file, so only the flags decide.
        EXPECT_EQ(platform::RefuseRequest(c.kind, c.address, c.flags, {}), c.refused);
    }
}

// Only http, https and file are expected to pass, matched regardless of letter case. Script
// schemes in any case, data, ftp, about, mailto, text without a scheme and the empty string are
// refused.
TEST(RequestRulesNavigation, OnlyWebAndFileAddressesAreShown)
{
    struct Case {
        const char *address;
        bool shown;
    } cases[] = {
        {"http://example.org/", true},
        {"HTTPS://example.org/", true},
        {"file:///home/u/saver/page.html", true},
        {"javascript:alert(document.cookie)", false},
        {"JavaScript:fetch('http://evil/'+1)", false},
        {"data:text/html,<script>1</script>", false},
        {"vbscript:x", false},
        {"ftp://example.org/", false},
        {"about:blank", false},
        {"mailto:x@y", false},
        {"no scheme at all", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(platform::MayNavigate(c.address), c.shown);
    }
}

// The one true row is an uncancelled user click on http or https while the page has opened no
// window yet. A count of 1 refuses. File addresses are refused here, although MayNavigate accepts
// them.
TEST(RequestRulesWindows, OnlyTheUsersOwnClickOpensOneWindowAPage)
{
    struct Case {
        const char *what;
        bool cancelled;
        const char *address;
        bool userInitiated;
        int opened;
        bool opens;
    } cases[] = {
        {"a click", false, "http://example.org/", true, 0, true},
        {"a click, https", false, "https://example.org/", true, 0, true},
        {"a second click on the same page", false, "http://example.org/", true, 1, false},
        {"a script of its own", false, "http://example.org/", false, 0, false},
        {"cancelled by the show", true, "http://example.org/", true, 0, false},
        {"a file", false, "file:///etc/hostname", true, 0, false},
        {"another scheme", false, "mailto:x@y", true, 0, false},
        {"javascript", false, "javascript:1", true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::MayOpenNewWindow(c.cancelled, c.address, c.userInitiated, c.opened), c.opens);
    }
}

} // namespace
