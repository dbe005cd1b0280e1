// New windows a page asks for: the host is asked through OnNewWindow2 with
// the address; a window left to open goes to the desktop's browser, only
// for web addresses; none ever opens inside the saver.
#include "BrowserTestSupport.h"

#include "QtTestSupport.h"

#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace browsertest;
using testsupport::Spin;
using testsupport::WaitFor;

namespace {

class BrowserWindows : public BrowserTest {};

// Clicks the page as the user would until done says so: the page takes
// input only once it has painted.
bool ClickUntil(Browser &browser, const std::function<bool()> &done)
{
    browser.Focus();
    return WaitFor(
        [&] {
            QTest::mouseClick(browser.Input(), Qt::LeftButton, {}, QPoint(100, 100));
            Spin(300);
            return done();
        },
        15000);
}

struct WindowCase {
    const char *name;
    // "open": window.open from the page's own script; "link": the script
    // clicks a link with target=_blank; "click-open", "click-link": the same
    // on the user's click.
    const char *how;
    const char *target; // the address asked for
    bool cancel;        // what the host answers
    const char *handedTo; // the scheme whose desktop handler gets it, or ""
    bool localOpener = false; // the opening page is a local file (web pages may not open files)
};

// Tests are named by their case.
void PrintTo(const WindowCase &test, std::ostream *out)
{
    *out << test.name;
}

class NewWindow : public BrowserTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(NewWindow, IsDecidedByTheHostAndNeverOpensInside)
{
    const WindowCase &test = GetParam();
    const std::string tag = Tag();
    const std::string target = std::string(test.target) + "?" + tag;
    const std::string how = test.how;
    const bool byUser = how.rfind("click-", 0) == 0;
    const std::string link = "<a id=link target=_blank href='" + target
                             + "' style='display:block;height:100vh'>away</a>";
    const std::string opener =
        how == "open"         ? "<script>onload = () => window.open('" + target + "');</script>"
        : how == "link"       ? link + "<script>onload = () => link.click();</script>"
        : how == "click-open" ? "<div style='height:100vh'></div><script>onclick = () => window.open('" + target
                                    + "');</script>"
                              : link;
    const std::string local = server->WriteFile(tag + ".html", Page("opener", opener));

    UrlHandler http("http"), https("https"), file("file");
    Browser browser;
    std::vector<std::string> asked;
    browser->OnNewWindow2 = [&](TEmbeddedWB *sender, const std::string &url, bool &cancel) {
        EXPECT_EQ(sender, browser.get());
        EXPECT_FALSE(cancel);
        asked.push_back(url);
        cancel = test.cancel;
    };
    WindowWatch watch(browser.get());
    const std::string page = test.localOpener ? QUrl::fromLocalFile(QString::fromStdString(local)).toString().toStdString()
                                              : server->Url("/" + tag + ".html");
    ASSERT_TRUE(browser.Load(test.localOpener ? local : page));
    // A local page may not even ask for a file address: the engine refuses
    // it first. Either way the desktop never gets it.
    const bool fileTarget = std::string(test.target).rfind("file:", 0) == 0;
    if (byUser) {
        const bool clicked = ClickUntil(browser, [&] { return !asked.empty(); });
        ASSERT_TRUE(clicked || fileTarget);
    }
    if (!fileTarget) {
        ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }, 10000));
    }
    Spin(500);

    // The host is asked about every window; a second click may have asked
    // again before the first answer was seen.
    ASSERT_TRUE(!asked.empty() || fileTarget);
    EXPECT_EQ(asked, std::vector<std::string>(asked.size(), target));
    const std::string handedTo = test.handedTo;
    EXPECT_EQ(http.urls, handedTo == "http" ? std::vector<std::string>{target} : std::vector<std::string>{});
    EXPECT_EQ(https.urls, handedTo == "https" ? std::vector<std::string>{target} : std::vector<std::string>{});
    EXPECT_TRUE(file.urls.empty());
    EXPECT_TRUE(watch.Seen().empty()) << watch.Seen().front();
    // The page itself stays, and nothing was fetched for the new window.
    EXPECT_EQ(browser->View()->page()->url().fileName(), QUrl(QString::fromStdString(page)).fileName());
    EXPECT_FALSE(server->Requested(tag + "-target"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewWindow,
    ::testing::Values(
        WindowCase{"script_http_cancelled", "open", "http://127.0.0.1:9/w-target", true, ""},
        // Without the user's input a page opens nothing, even let through.
        WindowCase{"script_http_let_through", "open", "http://127.0.0.1:9/w-target", false, ""},
        WindowCase{"script_link_https_let_through", "link", "https://127.0.0.1:9/w-target", false, ""},
        WindowCase{"click_http_let_through", "click-open", "http://127.0.0.1:9/w-target", false, "http"},
        WindowCase{"click_http_cancelled", "click-open", "http://127.0.0.1:9/w-target", true, ""},
        WindowCase{"link_http_cancelled", "click-link", "http://127.0.0.1:9/w-target", true, ""},
        WindowCase{"link_https_let_through", "click-link", "https://127.0.0.1:9/w-target", false, "https"},
        WindowCase{"local_page_http_let_through", "click-open", "http://127.0.0.1:9/w-target", false, "http", true},
        WindowCase{"local_page_file_let_through", "click-open", "file:///etc/hostname", false, "", true},
        WindowCase{"local_page_file_link_let_through", "click-link", "file:///etc/hostname", false, "", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BrowserWindows, AWindowOfTheSameServerIsNotFetchedEither)
{
    const std::string tag = Tag();
    server->WriteFile(tag + ".html",
                      Page("opener", "<script>onload = () => window.open('/page/" + tag + "-popup');</script>"));
    UrlHandler http("http");
    Browser browser;
    int asked = 0;
    browser->OnNewWindow2 = [&](TEmbeddedWB *, const std::string &, bool &cancel) {
        ++asked;
        cancel = true;
    };
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    ASSERT_TRUE(WaitFor([&] { return asked == 1; }, 10000));
    Spin(500);
    EXPECT_FALSE(server->Requested(tag + "-popup"));
    EXPECT_TRUE(http.urls.empty());
}

TEST_F(BrowserWindows, AWindowWithoutAHandlerGoesToTheDesktopBrowser)
{
    const std::string tag = Tag();
    server->WriteFile(tag + ".html",
                      Page("opener", "<div style='height:100vh'></div><script>onclick = () => window.open("
                                     "'http://127.0.0.1:9/" + tag + "');</script>"));
    UrlHandler http("http");
    Browser browser;
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    ASSERT_TRUE(ClickUntil(browser, [&] { return !http.urls.empty(); }));
    EXPECT_EQ(http.urls, std::vector<std::string>{"http://127.0.0.1:9/" + tag});
}

} // namespace
