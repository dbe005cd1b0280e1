// Silent mode: whatever a page asks for, no window of the browser's own
// shows, and the page gets its "no" at once. Without it the same pages do
// bring up the browser's windows (which the watch closes again).
#include "BrowserTestSupport.h"

#include "QtTestSupport.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace browsertest;
using Flag = TDownloadControlOption;
using testsupport::Spin;
using testsupport::WaitFor;

namespace {

class BrowserSilent : public BrowserTest {};

TDownloadControlOptions Options(bool silent)
{
    TDownloadControlOptions options = {Flag::DLCTL_DLIMAGES, Flag::DLCTL_VIDEOS, Flag::DLCTL_BGSOUNDS};
    if (silent)
        options.insert(Flag::DLCTL_SILENT);
    return options;
}

std::string Mode(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "silent" : "not_silent";
}

class Silent : public BrowserTest, public ::testing::WithParamInterface<bool> {
protected:
    // Loads a page, then presses a key in it until the page has seen one
    // (input that comes before the page's first frame is lost): the page
    // may then do what only a user's action allows.
    void LoadAndPressKey(Browser &browser, const std::string &name, const std::string &body)
    {
        server->WriteFile(name, Page("ready", body));
        ASSERT_TRUE(browser.Load(server->Url("/" + name)));
        browser.Focus();
        ASSERT_TRUE(WaitFor(
            [&] {
                QTest::keyClick(browser.Input(), Qt::Key_Space);
                Spin(200);
                return !browser.titles.empty() && browser.titles.back() != "ready";
            },
            15000));
    }
};

TEST_P(Silent, AlertConfirmAndPromptAnswerAtOnceWithoutAWindow)
{
    const bool silent = GetParam();
    Browser browser;
    browser->SetDownloadOptions(Options(silent));
    WindowWatch watch(browser.get());
    server->WriteFile("dialogs.html", Page("dialogs", "<script>"
                                                      "alert('hello');"
                                                      "const c = confirm('sure?');"
                                                      "const p = prompt('name?', 'someone');"
                                                      "document.title = 'confirm=' + c + ' prompt=' + p;"
                                                      "</script>"));
    browser->Navigate(server->Url("/dialogs.html"));
    ASSERT_TRUE(browser.WaitForTitle("confirm=false prompt=null"));
    if (silent)
        EXPECT_TRUE(watch.Seen().empty()) << watch.Seen().front();
    else
        EXPECT_EQ(watch.Seen().size(), 3u);
}

TEST_P(Silent, AFilePickerNeverOpens)
{
    const bool silent = GetParam();
    Browser browser;
    browser->SetDownloadOptions(Options(silent));
    WindowWatch watch(browser.get());
    LoadAndPressKey(browser, "file.html",
                    "<input type=file id=picker>"
                    "<script>document.onkeydown = () => { picker.click(); document.title = 'asked'; };</script>");
    ASSERT_TRUE(browser.WaitForTitle("asked"));
    if (silent) {
        Spin(1000);
        EXPECT_TRUE(watch.Seen().empty()) << watch.Seen().front();
        EXPECT_EQ(browser.Js("picker.files.length").toInt(), 0);
    } else {
        EXPECT_TRUE(WaitFor([&] { return !watch.Seen().empty(); }, 10000));
    }
}

TEST_P(Silent, AColourPickerNeverOpens)
{
    const bool silent = GetParam();
    Browser browser;
    browser->SetDownloadOptions(Options(silent));
    WindowWatch watch(browser.get());
    LoadAndPressKey(browser, "colour.html",
                    "<input type=color id=picker value='#123456'>"
                    "<script>document.onkeydown = () => { picker.click(); document.title = 'asked'; };</script>");
    ASSERT_TRUE(browser.WaitForTitle("asked"));
    if (silent) {
        Spin(1000);
        EXPECT_TRUE(watch.Seen().empty()) << watch.Seen().front();
        EXPECT_EQ(browser.Js("picker.value").toString().toStdString(), "#123456");
        // Nothing is left modal behind it, which would keep every key and
        // click from the show's window for good.
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    } else {
        EXPECT_TRUE(WaitFor([&] { return !watch.Seen().empty(); }, 10000));
    }
}

TEST_P(Silent, NoContextMenu)
{
    const bool silent = GetParam();
    Browser browser;
    browser->SetDownloadOptions(Options(silent));
    WindowWatch watch(browser.get());
    server->WriteFile("menu.html", Page("menu", "<script>oncontextmenu = () => document.title = 'menu asked';</script>"));
    ASSERT_TRUE(browser.Load(server->Url("/menu.html")));
    browser.Focus();
    ASSERT_TRUE(WaitFor(
        [&] {
            QTest::mouseClick(browser.Input(), Qt::RightButton, {}, QPoint(200, 200));
            Spin(200);
            return browser.titles.back() == "menu asked";
        },
        15000));
    if (silent) {
        Spin(1000);
        EXPECT_TRUE(watch.Seen().empty()) << watch.Seen().front();
    } else {
        EXPECT_TRUE(WaitFor([&] { return !watch.Seen().empty(); }, 10000));
    }
}

TEST_P(Silent, APageThatGuardsItsLeavingDoesNotStopTheShow)
{
    const bool silent = GetParam();
    Browser browser;
    browser->SetDownloadOptions(Options(silent));
    WindowWatch watch(browser.get());
    LoadAndPressKey(browser, "guard.html",
                    "<script>"
                    "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; });"
                    "document.onkeydown = () => { document.title = 'touched'; };"
                    "</script>");
    ASSERT_TRUE(browser.WaitForTitle("touched"));
    const size_t before = browser.completed.size();
    browser->Navigate(server->Url("/page/after-guard"));
    if (silent) {
        ASSERT_TRUE(browser.WaitForComplete(before + 1));
        EXPECT_EQ(browser.completed.back(), server->Url("/page/after-guard"));
        EXPECT_TRUE(watch.Seen().empty()) << watch.Seen().front();
    } else {
        // The browser asks; the watch says "stay".
        EXPECT_TRUE(WaitFor([&] { return !watch.Seen().empty(); }, 10000));
    }
}


INSTANTIATE_TEST_SUITE_P(OnAndOff, Silent, ::testing::Bool(), Mode);

TEST_P(Silent, PermissionRequestsAreDeniedAtOnce)
{
    // Nothing ever grants a page a permission: silent or not (the sign-in
    // window), each request is denied at once rather than left waiting.
    Browser browser;
    browser->SetDownloadOptions(Options(GetParam()));
    WindowWatch watch(browser.get());
    server->WriteFile("permissions.html",
                      Page("permissions", "<script>"
                                          "Notification.requestPermission().then(notification =>"
                                          "  navigator.geolocation.getCurrentPosition("
                                          "    () => document.title = 'located',"
                                          "    error => document.title = notification + ' ' + error.code));"
                                          "</script>"));
    browser->Navigate(server->Url("/permissions.html"));
    // 1: PERMISSION_DENIED
    ASSERT_TRUE(browser.WaitForTitle("denied 1"));
    EXPECT_TRUE(watch.Seen().empty()) << watch.Seen().front();
}

TEST_F(BrowserSilent, RefusalsLastAsLongAsTheBrowserAndStayOutOfThePagesStorage)
{
    // The show's browser keeps what its pages store in a folder of the
    // user's; the answers it gave them are not kept there: the next run's
    // browser finds the question unanswered.
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    server->WriteFile("ask.html", Page("ask", "<script>"
                                              "Notification.requestPermission().then(answer =>"
                                              "  document.title = 'answer ' + answer);"
                                              "</script>"));
    server->WriteFile("state.html",
                      Page("state", "<script>document.title = 'state ' + Notification.permission;</script>"));
    {
        Browser browser(800, 600, storage.path());
        browser->SetDownloadOptions(Options(true));
        browser->Navigate(server->Url("/ask.html"));
        ASSERT_TRUE(browser.WaitForTitle("answer denied"));
        browser->Navigate(server->Url("/state.html"));
        EXPECT_TRUE(browser.WaitForTitle("state denied"));
    }
    Browser next(800, 600, storage.path());
    next->SetDownloadOptions(Options(true));
    next->Navigate(server->Url("/state.html"));
    EXPECT_TRUE(next.WaitForTitle("state default")) << (next.titles.empty() ? "" : next.titles.back());
}

TEST_P(Silent, ShowsNoErrorPageOfItsOwn)
{
    const bool silent = GetParam();
    Browser browser;
    browser->SetDownloadOptions(Options(silent));
    ASSERT_TRUE(browser.Load(RefusedUrl()));
    Spin(500);
    // The browser's page about the failure is white; without it the host
    // stays black.
    const int white = WhitePixels(browser->View()->grab().toImage());
    if (silent)
        EXPECT_EQ(white, 0);
    else
        EXPECT_GT(white, 1000);
}

} // namespace
