// The download and look flags of the browser host, each on and off, with
// pages that show what they could do: what they asked the page server for,
// what their scripts saw, and what the host drew.
#include "BrowserTestSupport.h"

#include "QtTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <ostream>

using namespace browsertest;
using Flag = TDownloadControlOption;
using testsupport::Spin;
using testsupport::WaitFor;

namespace {

// Makes a red PNG 32 pixels wide and high; tests check for that width of 32 to tell that the
// picture was loaded and decoded.
QByteArray PngImage()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes into bytes, and save encodes the image into it as PNG.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The options a new browser has, with some flags added or taken away.
TDownloadControlOptions Defaults(std::initializer_list<Flag> add = {}, std::initializer_list<Flag> remove = {})
{
    // These are a new browser's three download flags plus DLCTL_SILENT, which a new browser does
    // not have (see the first test below). For example, Defaults({}, {Flag::DLCTL_DLIMAGES}) gives
    // VIDEOS, BGSOUNDS and SILENT.
    TDownloadControlOptions options = {Flag::DLCTL_DLIMAGES, Flag::DLCTL_VIDEOS, Flag::DLCTL_BGSOUNDS,
                                       Flag::DLCTL_SILENT};
    for (Flag flag : add)
        options.insert(flag);
    for (Flag flag : remove)
        options.erase(flag);
    return options;
}

// Names the two cases of a test over a flag.
auto Named(const char *whenTrue, const char *whenFalse)
{
    // The two names are copied into the lambda, which picks one by the bool parameter.
    return [=](const ::testing::TestParamInfo<bool> &info) { return std::string(info.param ? whenTrue : whenFalse); };
}

class BrowserOptions : public BrowserTest {
protected:
    static void SetUpTestSuite()
    {
        // Keeps the base suite's setup. The files below are then shared by every test in the
        // suite, and each test adds its tag as a query to tell its own requests apart.
        BrowserTest::SetUpTestSuite();
        server->WriteFile("pic.png", PngImage());
        // Not a real clip: the request is what counts, and its failure.
        server->WriteFile("clip.webm", QByteArray(4096, 'v'));
        // Like the clip, only the request for this sound matters, not what it holds.
        server->WriteFile("tone.wav", QByteArray(4096, 'a'));
        server->WriteFile("Applet.class", QByteArray(64, 'j'));
        // Only a PDF header line; the test checks only whether it was asked for.
        server->WriteFile("doc.pdf", "%PDF-1.1\n");
        // The inline script runs first and sets "inline ran"; a final "external ran" shows that
        // the external script ran after it.
        server->WriteFile("script.js", "document.title = 'external ran';");
    }
};

TEST_F(BrowserOptions, ANewBrowserLoadsImagesVideosAndSoundsAndHasNoOtherFlag)
{
    Browser browser;
    // DLCTL_SILENT is not among them, so Defaults() always differs from a new browser's options.
    const TDownloadControlOptions expected = {Flag::DLCTL_DLIMAGES, Flag::DLCTL_VIDEOS, Flag::DLCTL_BGSOUNDS};
    EXPECT_EQ(browser->DownloadOptions(), expected);
    EXPECT_TRUE(browser->UserInterfaceOptions().empty());
    EXPECT_FALSE(browser->Offline());
    EXPECT_EQ(browser->Tag, 0);
    EXPECT_EQ(browser->NavigationCount(), 0);
}

class ImagesFlag : public BrowserOptions, public ::testing::WithParamInterface<bool> {};

TEST_P(ImagesFlag, DecidesWhetherImagesAreFetched)
{
    const bool images = GetParam();
    const std::string tag = Tag();
    server->WriteFile(tag + ".html",
                      Page("images", "<img src='/pic.png?" + tag + "' onload=\"document.title='loaded'\">"));
    Browser browser;
    // The off case removes DLCTL_DLIMAGES from the defaults and keeps the rest.
    browser->SetDownloadOptions(images ? Defaults() : Defaults({}, {Flag::DLCTL_DLIMAGES}));
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    // The load event waits for images, so the request is logged by now.
    EXPECT_EQ(server->Requested("/pic.png?" + tag), images);
    // With the image loaded, the expression gives its width, 32; without it, it gives false or 0,
    // and both become 0.
    EXPECT_EQ(browser.Js("document.images[0].complete && document.images[0].naturalWidth").toInt(), images ? 32 : 0);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ImagesFlag, ::testing::Bool(), Named("images", "no_images"));

class ScriptsFlag : public BrowserOptions, public ::testing::WithParamInterface<bool> {};

TEST_P(ScriptsFlag, DecidesWhetherScriptsRun)
{
    // Here true means scripts are off, the reverse of the other flag tests, so the names come in
    // the order "no_scripts", "scripts".
    const bool noScripts = GetParam();
    const std::string tag = Tag();
    server->WriteFile(tag + ".html", Page("as written", "<script>document.title = 'inline ran';</script>"
                                                        "<script src='/script.js?" + tag + "'></script>"));
    Browser browser;
    browser->SetDownloadOptions(noScripts ? Defaults({Flag::DLCTL_NO_SCRIPTS}) : Defaults());
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    // The title is read from the page itself, not from title events: "as written" is the title in
    // the markup, which is left alone when no script runs.
    EXPECT_EQ(browser->View()->page()->title().toStdString(), noScripts ? "as written" : "external ran");
    EXPECT_EQ(server->Requested("/script.js?" + tag), !noScripts);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ScriptsFlag, ::testing::Bool(), Named("no_scripts", "scripts"));

class VideosFlag : public BrowserOptions, public ::testing::WithParamInterface<bool> {};

TEST_P(VideosFlag, DecidesWhetherVideosAreFetchedWhileSoundsStillAre)
{
    const bool videos = GetParam();
    const std::string tag = Tag();
    // The clip fails either way (refused, or not a clip); its error event
    // tells that the browser is done with it.
    server->WriteFile(tag + ".html",
                      Page("videos", "<video autoplay muted src='/clip.webm?" + tag
                                         + "' onerror=\"fetch('/report?settled-" + tag + "')\"></video>"
                                           "<audio autoplay src='/tone.wav?" + tag + "'></audio>"));
    Browser browser;
    browser->SetDownloadOptions(videos ? Defaults() : Defaults({}, {Flag::DLCTL_VIDEOS}));
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    // The clip's error event fetches this report, so once it arrives the browser is done with the
    // clip and its request, if any, is already logged.
    ASSERT_TRUE(server->WaitForRequest("/report?settled-" + tag, 15000));
    EXPECT_EQ(server->Requested("/clip.webm?" + tag), videos);
    // Removing DLCTL_VIDEOS must leave sounds alone, so the audio is fetched in both cases.
    EXPECT_TRUE(server->WaitForRequest("/tone.wav?" + tag, 15000));
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, VideosFlag, ::testing::Bool(), Named("videos", "no_videos"));

class SoundsFlag : public BrowserOptions, public ::testing::WithParamInterface<bool> {};

TEST_P(SoundsFlag, MutesThePageWhenOffAndKeepsItMutedOnLaterPages)
{
    const bool sounds = GetParam();
    Browser browser;
    browser->SetDownloadOptions(sounds ? Defaults() : Defaults({}, {Flag::DLCTL_BGSOUNDS}));
    ASSERT_TRUE(browser.Load(server->Url("/page/one")));
    EXPECT_EQ(browser->View()->page()->isAudioMuted(), !sounds);
    // The second page shows that muting holds across loads and is not set just once.
    ASSERT_TRUE(browser.Load(server->Url("/page/two")));
    EXPECT_EQ(browser->View()->page()->isAudioMuted(), !sounds);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, SoundsFlag, ::testing::Bool(), Named("sounds", "no_sounds"));

class ScrollBarsFlag : public BrowserOptions, public ::testing::WithParamInterface<bool> {};

TEST_P(ScrollBarsFlag, DecidesWhetherATallPageHasAScrollBar)
{
    const bool hidden = GetParam();
    const std::string tag = Tag();
    server->WriteFile(tag + ".html", Page("tall", "<div style='height:5000px;width:10px'></div>"));
    Browser browser;
    browser->SetDownloadOptions(Defaults());
    // SCROLL_NO is set when the scroll bars should be hidden; otherwise no interface options are
    // set.
    browser->SetUserInterfaceOptions(hidden ? TUserInterfaceOptions{TUserInterfaceOption::SCROLL_NO}
                                            : TUserInterfaceOptions{});
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    // The gap between the window's width and the document's client width is the vertical scroll
    // bar, for example 1000 - 985 = 15, more than 5; without a bar it is 0.
    const int scrollBarWidth = browser.Js("window.innerWidth - document.documentElement.clientWidth").toInt();
    if (hidden)
        EXPECT_EQ(scrollBarWidth, 0);
    else
        EXPECT_GT(scrollBarWidth, 5);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ScrollBarsFlag, ::testing::Bool(), Named("scroll_no", "scroll_bars"));

TEST_F(BrowserOptions, PlugInsRunOnlyWithoutNoRunActiveXControls)
{
    Browser browser;
    browser->SetDownloadOptions(Defaults());
    ASSERT_TRUE(browser.Load(server->Url("/page/plugins-on")));
    EXPECT_GT(browser.Js("navigator.plugins.length").toInt(), 0);

    // The options change on the same browser between loads, so the next page must see them.
    browser->SetDownloadOptions(Defaults({Flag::DLCTL_NO_RUNACTIVEXCTLS}));
    ASSERT_TRUE(browser.Load(server->Url("/page/plugins-off")));
    EXPECT_EQ(browser.Js("navigator.plugins.length").toInt(), 0);
}

// Objects and embeds: which of a page in an object, a Java class and a
// plug-in's document are fetched. The engine loads each like a frame, and
// the page's load waits for them.
struct ObjectCase {
    const char *name;
    TDownloadControlOptions options;
    // Whether the page loaded in the first object is asked for.
    bool pageFetched;
    bool javaFetched;
    bool documentFetched;
};

// Tests are named by their case.
void PrintTo(const ObjectCase &test, std::ostream *out)
{
    *out << test.name;
}

class ObjectFlags : public BrowserOptions, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(ObjectFlags, DecideWhichObjectsAreFetched)
{
    const ObjectCase &test = GetParam();
    const std::string tag = Tag();
    server->WriteFile(tag + ".html",
                      Page("objects", "<object data='/page/inner-" + tag + "' width=50 height=50></object>"
                                      "<object data='/Applet.class?" + tag + "' width=50 height=50></object>"
                                      "<embed src='/doc.pdf?" + tag + "' type='application/pdf' width=50 height=50>"));
    Browser browser;
    browser->SetDownloadOptions(test.options);
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    EXPECT_EQ(server->Requested("/page/inner-" + tag), test.pageFetched);
    EXPECT_EQ(server->Requested("/Applet.class?" + tag), test.javaFetched);
    EXPECT_EQ(server->Requested("/doc.pdf?" + tag), test.documentFetched);
}

// Removing downloads of plug-in objects stops both the Java class and the PDF, while stopping only
// their running still fetches the Java class but not the PDF.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectFlags,
    ::testing::Values(ObjectCase{"all_allowed", Defaults(), true, true, true},
                      ObjectCase{"no_java", Defaults({Flag::DLCTL_NO_JAVA}), true, false, true},
                      ObjectCase{"no_plugin_objects", Defaults({Flag::DLCTL_NO_DLACTIVEXCTLS}), true, false, false},
                      ObjectCase{"no_plugins_run", Defaults({Flag::DLCTL_NO_RUNACTIVEXCTLS}), true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Offline, by the property or by either flag: no request leaves for the
// network, while local files load and run.
struct OfflineCase {
    const char *name;
    // The value handed to SetOffline.
    bool property;
    TDownloadControlOptions options;
    // Whether the case should keep every request off the network.
    bool offline;
};

// Tests are named by their case.
void PrintTo(const OfflineCase &test, std::ostream *out)
{
    *out << test.name;
}

class Offline : public BrowserOptions, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(Offline, KeepsEveryRequestOffTheNetworkWhileLocalFilesLoad)
{
    const OfflineCase &test = GetParam();
    const std::string tag = Tag();
    const std::string origin = server->Url("");
    // The socket goes to the same server port, so its handshake shows up in the server's request
    // log.
    const std::string ws = "ws://127.0.0.1:" + std::to_string(server->Port());
    // A local page that reaches for the network in every way it can; it
    // says when every attempt has ended.
    const std::string local = server->WriteFile(
        tag + "-local.html",
        Page("local", "<img src='" + origin + "/pic.png?" + tag + "'>"
                          "<img id=inline src='data:image/png;base64,"
                          + PngImage().toBase64().toStdString()
                          + "'>"
                            "<script>"
                            "let pending = 2;"
                            "const done = () => { if (--pending == 0) document.title = 'settled'; };"
                            "fetch('" + origin + "/report?fetch-" + tag + "', {mode: 'no-cors'}).then(done, done);"
                            "const socket = new WebSocket('" + ws + "/socket-" + tag + "');"
                            "socket.onerror = socket.onopen = socket.onclose = () => { socket.onclose = null; done(); };"
                            "</script>"));

    Browser browser;
    browser->SetDownloadOptions(test.options);
    // Set after the download options, and Offline() must give back exactly what was set.
    browser->SetOffline(test.property);
    EXPECT_EQ(browser->Offline(), test.property);

    ASSERT_TRUE(browser.Load(server->Url("/page/remote-" + tag)));
    EXPECT_EQ(server->Requested("/page/remote-" + tag), !test.offline);
    // Even offline, the remote load ends and reports its address, though the server never saw it.
    EXPECT_EQ(browser.completed.back(), server->Url("/page/remote-" + tag));

    ASSERT_TRUE(browser.Load(local));
    // "settled" needs both the fetch and the socket to end; the socket handler clears onclose
    // first, so an error followed by a close counts only once.
    ASSERT_TRUE(browser.WaitForTitle("settled", 15000));
    // The data image needs no network, so it decodes to its full 32 pixels even offline.
    EXPECT_EQ(browser.Js("document.getElementById('inline').naturalWidth").toInt(), 32);
    EXPECT_EQ(server->Requested("/pic.png?" + tag), !test.offline);
    EXPECT_EQ(server->Requested("/report?fetch-" + tag), !test.offline);
    // The WebSocket handshake reaches the server as a request for this path.
    EXPECT_EQ(server->Requested("/socket-" + tag), !test.offline);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Offline,
    ::testing::Values(OfflineCase{"online", false, Defaults(), false},
                      OfflineCase{"property", true, Defaults(), true},
                      OfflineCase{"force_offline_flag", false, Defaults({Flag::DLCTL_FORCEOFFLINE}), true},
                      OfflineCase{"offline_flag", false, Defaults({Flag::DLCTL_OFFLINE}), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BrowserOptions, GoingOnlineAgainLetsRequestsThrough)
{
    Browser browser;
    browser->SetOffline(true);
    ASSERT_TRUE(browser.Load(server->Url("/page/while-offline")));
    EXPECT_FALSE(server->Requested("/page/while-offline"));
    browser->SetOffline(false);
    ASSERT_TRUE(browser.Load(server->Url("/page/back-online")));
    EXPECT_TRUE(server->Requested("/page/back-online"));
}

class Border : public BrowserOptions, public ::testing::WithParamInterface<bool> {};

TEST_P(Border, IsASunkenEdgeUnlessNo3DBorder)
{
    const bool flat = GetParam();
    // The host is 400 by 300, so the edge positions below are fixed pixel sizes.
    Browser browser(400, 300);
    browser->SetUserInterfaceOptions(flat ? TUserInterfaceOptions{TUserInterfaceOption::NO3DBORDER}
                                          : TUserInterfaceOptions{});
    ASSERT_TRUE(browser.Load(server->Url("/page/border")));
    Spin(300);
    // With the 3D edge the view sits 2 pixels inside each side: a 400 by 300 host gives a 396 by
    // 296 view at (2, 2).
    EXPECT_EQ(browser->View()->geometry(), flat ? browser->rect() : browser->rect().adjusted(2, 2, -2, -2));

    const QImage image = browser->grab().toImage();
    const int right = image.width() - 1, bottom = image.height() - 1;
    auto gray = [&](int x, int y) { return qGray(image.pixel(x, y)); };
    if (flat) {
        // With no edge, these corners and edge midpoints all lie on the page, which reads as dark
        // here, as it does just inside the edge below.
        for (auto [x, y] : {std::pair{0, 0}, {right, bottom}, {right / 2, 0}, {0, bottom / 2}})
            EXPECT_LT(gray(x, y), 40) << x << "," << y;
    } else {
        // Dark above and left, light below and right, on both rings.
        EXPECT_NEAR(gray(right / 2, 0), 160, 10);
        EXPECT_NEAR(gray(0, bottom / 2), 160, 10);
        // Row 1 is the inner ring on the top side, darker than the outer ring at row 0.
        EXPECT_NEAR(gray(right / 2, 1), 105, 10);
        EXPECT_NEAR(gray(right / 2, bottom), 255, 10);
        EXPECT_NEAR(gray(right, bottom / 2), 255, 10);
        // The inner ring on the bottom side, lighter than the top but not as light as the outer
        // ring below it.
        EXPECT_NEAR(gray(right / 2, bottom - 1), 227, 10);
        // Inside the edge, the page.
        EXPECT_LT(gray(right / 2, 3), 40);
    }
}

// Named by the flag: true is the flat case.
INSTANTIATE_TEST_SUITE_P(OnAndOff, Border, ::testing::Bool(), Named("no_3d_border", "3d_border"));

} // namespace
