// The browser host's request rules, without the engine: which requests a
// page may make, which addresses the show navigates to, which new windows
// reach the desktop.
#include "browser/logic/RequestRules.h"

#include <gtest/gtest.h>

using browser::TRequestFlags;
using browser::TRequestKind;

namespace {

// Every one of these file address forms must be refused, whatever the request kind, with no flags
// set: upper-case scheme, a localhost or other host, no slashes, or only the root. The last two
// checks show that refusal comes from the scheme alone, since the same default flags let the
// saver's scheme and plain http through.
TEST(RequestRulesFiles, NoFileAddressLoadsWhateverItsKind)
{
    // Local pages and their files come through the saver's own scheme; a
    // file address is refused however it is written.
    const char *addresses[] = {
        "file:///home/u/saver/page.html", "file://localhost/home/u/saver/page.html", "FILE:///etc/passwd",
        "file:etc/passwd", "file:///", "file://elsewhere/home/u/saver/page.html",
    };
    // The six kinds leave out ServiceWorker, which the flag test shows is refused even with no
    // flags, so including it would prove nothing about file addresses.
    for (const TRequestKind kind : {TRequestKind::MainFrame, TRequestKind::SubFrame, TRequestKind::Image,
                                    TRequestKind::Media, TRequestKind::PlugIn, TRequestKind::Other}) {
        for (const char *address : addresses) {
            // The enum class value is cast to int so the trace can print it, and a failure then
            // names both the address and the kind.
            SCOPED_TRACE(std::string(address) + " as kind " + std::to_string(static_cast<int>(kind)));
            EXPECT_TRUE(browser::RefuseRequest(kind, address, TRequestFlags()));
        }
    }
    // The saver's scheme and the web go by the flags.
    EXPECT_FALSE(browser::RefuseRequest(TRequestKind::Other, "saver://p0123/data.json", TRequestFlags()));
    // A loopback address passes with default flags, so the default is not offline, because the
    // offline cases refuse http.
    EXPECT_FALSE(browser::RefuseRequest(TRequestKind::Other, "http://127.0.0.1/x", TRequestFlags()));
}

TEST(RequestRulesFlags, EachFlagRefusesItsKindOfRequest)
{
    // The positional order is images, videos, java, objects, offline, and each case below sets at
    // most one of them.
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
        {"service worker", TRequestKind::ServiceWorker, "https://h/sw.js", none, true},
        {"local service worker", TRequestKind::ServiceWorker, "saver://p0123/sw.js", none, true},
    };
    // Each case turns on one flag and checks one boundary. With blockVideos set, a.webm is
    // refused, but a.MP3?x=1 and a%2Eogg pass. With blockObjects set, film.swf asked for as a
    // frame is refused, but page.html is not. With blockJava set, A.CLASS as a frame is refused.
    // With offline set, http, WSS and ftp are refused but data is not. A service worker is refused
    // with no flags, even from the saver's own scheme.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(browser::RefuseRequest(c.kind, c.address, c.flags), c.refused);
    }
}

// Navigation takes only http, https and file, in any letter case. This is the reverse of the
// request rules for file, which are refused as requests but shown when navigated to.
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
        EXPECT_EQ(browser::MayNavigate(c.address), c.shown);
    }
}

TEST(RequestRulesWindows, OnlyTheUsersOwnClickOpensOneWindowAPage)
{
    // opened counts the windows this page has already opened, so one earlier window is enough to
    // refuse another.
    struct Case {
        const char *what;
        bool cancelled;
        const char *address;
        bool userInitiated;
        int opened;
        bool offline;
        bool opens;
    } cases[] = {
        {"a click", false, "http://example.org/", true, 0, false, true},
        {"a click, https", false, "https://example.org/", true, 0, false, true},
        {"a click while offline", false, "https://example.org/", true, 0, true, false},
        {"a second click on the same page", false, "http://example.org/", true, 1, false, false},
        {"a script of its own", false, "http://example.org/", false, 0, false, false},
        {"cancelled by the show", true, "http://example.org/", true, 0, false, false},
        {"a file", false, "file:///etc/hostname", true, 0, false, false},
        {"a local page", false, "saver://p0123/page.html", true, 0, false, false},
        {"another scheme", false, "mailto:x@y", true, 0, false, false},
        {"javascript", false, "javascript:1", true, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The arguments follow the Case field order: cancelled, address, userInitiated, opened,
        // offline.
        EXPECT_EQ(browser::MayOpenNewWindow(c.cancelled, c.address, c.userInitiated, c.opened, c.offline), c.opens);
    }
}

} // namespace
