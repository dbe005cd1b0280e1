// The browser's events: the title, the status text of a link under the
// mouse, and document complete for every kind of load that ends, with its
// address; a load that another navigation replaced reports nothing.
#include "BrowserTestSupport.h"

#include "QtTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>

using namespace browsertest;
using testsupport::Spin;
using testsupport::WaitFor;

namespace {

class BrowserEvents : public BrowserTest {};

// Adds nothing to BrowserTest; it only gives these tests their own suite name.
TEST_F(BrowserEvents, TitleChangesArriveAsUtf8AndEndWithThePagesTitle)
{
    // The title mixes accented Latin and Chinese letters, held as UTF-8 in a std::string, so the
    // wait below ends only if the title event hands over those same bytes.
    server->WriteFile("titled.html", Page("Grüße, 世界", "<p>text</p>"));
    Browser browser;
    ASSERT_TRUE(browser.Load(server->Url("/titled.html")));
    ASSERT_TRUE(browser.WaitForTitle("Grüße, 世界"));

    // A script's later change comes through too.
    server->WriteFile("retitled.html", Page("first", "<script>setTimeout(() => document.title = 'second', 100);</script>"));
    // This page starts as "first", and a timer renames it 100 ms later, so the wait passes only if
    // title events keep coming after the load has ended.
    ASSERT_TRUE(browser.Load(server->Url("/retitled.html")));
    EXPECT_TRUE(browser.WaitForTitle("second"));
}

TEST_F(BrowserEvents, StatusTextIsTheAddressOfTheLinkUnderTheMouse)
{
    // The tag goes into both file names, so the Requested check at the end looks only at this
    // page's link target.
    const std::string tag = Tag();
    // The link is a block 300 by 200 pixels at the top left, so the point (100, 100) lies on it
    // and (500, 400) lies well off it.
    server->WriteFile(tag + ".html",
                      Page("links", "<a href='/target-" + tag + ".html' style='position:absolute;left:0;top:0;"
                                    "width:300px;height:200px;display:block;background:#333'>link</a>"));
    Browser browser;
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    const std::string link = server->Url("/target-" + tag + ".html");
    // Moves back and forth over the link until the page has taken the
    // mouse (input before its first frame is lost).
    int step = 0;
    // WaitFor calls the lambda again and again until it returns true or 15000 ms pass.
    ASSERT_TRUE(WaitFor(
        [&] {
            // The x position takes turns between 100 and 110 (step 0 gives 100, step 1 gives 110),
            // so every call is a real move and raises a fresh mouse event.
            QTest::mouseMove(browser.Input(), QPoint(100 + step % 2 * 10, 100));
            ++step;
            Spin(100);
            // The status must be the full address that server->Url builds, not the relative href
            // written in the page.
            return !browser.statuses.empty() && browser.statuses.back() == link;
        },
        15000));
    // Off the link, the status text is empty again.
    ASSERT_TRUE(WaitFor(
        [&] {
            // The same back and forth at 500 and 510, both outside the link's 300 pixel width.
            QTest::mouseMove(browser.Input(), QPoint(500 + step % 2 * 10, 400));
            ++step;
            Spin(100);
            // statuses cannot be empty here, because the first wait could only end with an entry
            // in it.
            return browser.statuses.back().empty();
        },
        15000));
    // Hovering only shows the address; the target page must never have been asked for.
    EXPECT_FALSE(server->Requested("/target-" + tag));
}

TEST_F(BrowserEvents, BackForwardAndReloadGoThroughTheHistoryAndReportTheAddressShown)
{
    const std::string tag = Tag();
    server->WriteFile(tag + "-a.html", Page("a", ""));
    server->WriteFile(tag + "-b.html", Page("b", ""));
    const std::string a = server->Url("/" + tag + "-a.html");
    const std::string b = server->Url("/" + tag + "-b.html");
    Browser browser;
    std::vector<std::string> locations;
    // Every location change is recorded, and each step below checks only the last entry.
    browser->OnLocationChange = [&](TEmbeddedWB *, const std::string &url) { locations.push_back(url); };
    ASSERT_TRUE(browser.Load(a));
    // After the first load there is nothing behind it to go back to.
    EXPECT_FALSE(browser->CanGoBack());
    ASSERT_TRUE(browser.Load(b));
    ASSERT_FALSE(locations.empty());
    EXPECT_EQ(locations.back(), b);
    EXPECT_TRUE(browser->CanGoBack());
    EXPECT_FALSE(browser->CanGoForward());

    // Each step pairs a member of TEmbeddedWB with the address it should land on: back to a,
    // forward to b, back to a again, which leaves b ahead for the CanGoForward check after the
    // loop.
    const std::pair<void (TEmbeddedWB::*)(), std::string> steps[] = {
        {&TEmbeddedWB::GoBack, a}, {&TEmbeddedWB::GoForward, b}, {&TEmbeddedWB::GoBack, a}};
    for (const auto &[step, expected] : steps) {
        SCOPED_TRACE(expected);
        // Waiting for the count taken before the step plus one ties the wait to this step's report
        // rather than an earlier one.
        const size_t done = browser.completed.size();
        (browser.get()->*step)();
        ASSERT_TRUE(browser.WaitForComplete(done + 1));
        EXPECT_EQ(locations.back(), expected);
        EXPECT_EQ(browser->LocationURL(), expected);
    }
    EXPECT_TRUE(browser->CanGoForward());

    // Reload asks the server again (its pages may not be cached).
    const auto asked = [&] {
        // Counts the server's logged requests for page a; each match adds the bool, 0 or 1.
        size_t count = 0;
        for (const Request &request : server->Requests())
            count += request.path == "/" + tag + "-a.html";
        return count;
    };
    // Back and forward may have reached page a without the server, so only a rise after Refresh is
    // checked, not an exact count.
    const size_t before = asked();
    const size_t done = browser.completed.size();
    browser->Refresh();
    ASSERT_TRUE(browser.WaitForComplete(done + 1));
    EXPECT_GT(asked(), before);
    EXPECT_EQ(browser->LocationURL(), a);
}

// Every load that ends reports once, with the address it loaded.
struct LoadCase {
    // Used both for the test's name and by PrintTo.
    const char *name;
    std::string (*address)(PageServer &); // what is navigated to
    // It differs from the navigated address for local paths, which are reported as file URLs.
    std::string (*reported)(PageServer &); // the address reported
};

// Tests are named by their case.
void PrintTo(const LoadCase &test, std::ostream *out)
{
    *out << test.name;
}

class DocumentComplete : public BrowserTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DocumentComplete, ComesOnceForEveryEndedLoad)
{
    const LoadCase &test = GetParam();
    Browser browser;
    // Set on its own, replacing the browser's other download options for these loads.
    browser->SetDownloadOptions({TDownloadControlOption::DLCTL_SILENT});
    const std::string address = test.address(*server);
    browser->Navigate(address);
    // After the first report, the spin leaves time for any second one, so the one-element
    // comparison below catches a duplicate.
    ASSERT_TRUE(browser.WaitForComplete(1));
    Spin(500);
    EXPECT_EQ(browser.completed, std::vector<std::string>{test.reported(*server)});
    // Only one Navigate call was made, so exactly one navigation is counted.
    EXPECT_EQ(browser->NavigationCount(), 1);
}

// Writes the page and returns its path on disk; the name holds a space. Each call writes the same
// file again, so the address and the expected report point at the same file.
std::string LocalPage(PageServer &server)
{
    return server.WriteFile("local page.html", Page("local", "<p>here</p>"));
}

// For the HTTP cases the reported address equals the one navigated to, query included. The status
// query makes the server answer with that code, as the out-of-reach test below also relies on.
// Both local cases are reported as the file URL of the path, even when no file is there.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentComplete,
    ::testing::Values(
        LoadCase{"page", [](PageServer &s) { return s.Url("/page/fine"); },
                 [](PageServer &s) { return s.Url("/page/fine"); }},
        LoadCase{"not_found", [](PageServer &s) { return s.Url("/page/gone?status=404"); },
                 [](PageServer &s) { return s.Url("/page/gone?status=404"); }},
        LoadCase{"server_error", [](PageServer &s) { return s.Url("/page/broken?status=500"); },
                 [](PageServer &s) { return s.Url("/page/broken?status=500"); }},
        LoadCase{"local_path", LocalPage,
                 [](PageServer &s) { return QUrl::fromLocalFile(QString::fromStdString(LocalPage(s))).toString().toStdString(); }},
        LoadCase{"missing_local_path", [](PageServer &s) { return s.Folder().toStdString() + "/no such.html"; },
                 [](PageServer &s) {
                     return QUrl::fromLocalFile(s.Folder() + "/no such.html").toString().toStdString();
                 }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BrowserEvents, DocumentCompleteForARefusedConnectionNamesIt)
{
    Browser browser;
    browser->SetDownloadOptions({TDownloadControlOption::DLCTL_SILENT});
    // An address on which no connection is accepted; its load still has to end with a report of
    // exactly that address.
    const std::string refused = RefusedUrl();
    ASSERT_TRUE(browser.Load(refused));
    Spin(500);
    EXPECT_EQ(browser.completed, std::vector<std::string>{refused});
}

TEST_F(BrowserEvents, ARelativePathIsTakenFromTheWorkingFolder)
{
    const std::string path = LocalPage(*server);
    const QString before = QDir::currentPath();
    // Load resolves the relative name against the current working folder, so the server's folder
    // is made current just for that call.
    QDir::setCurrent(server->Folder());
    Browser browser;
    const bool loaded = browser.Load("local page.html");
    // Restored straight after Load and before any ASSERT, so a failing check cannot leave the
    // process in the server's folder.
    QDir::setCurrent(before);
    ASSERT_TRUE(loaded);
    // The report carries the absolute file URL, not the relative name that was loaded.
    EXPECT_EQ(browser.completed.back(), QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString());
    EXPECT_TRUE(browser.WaitForTitle("local"));
}

// A load that another navigation replaces reports nothing, whether its
// page had not come yet or had come and was still fetching an image.
class ReplacedLoad : public BrowserTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplacedLoad, ReportsNothingAndNavigateReturnsAtOnce)
{
    // True holds back only the page's image, so the page itself has come; false holds back the
    // page itself.
    const bool pageCame = GetParam();
    const std::string tag = Tag();
    server->WriteFile(tag + ".html", Page("stuck", "<img src='/pic-" + tag + ".png?hold=1'>"));
    // With hold=1 the server keeps that answer open, so this load cannot end by itself.
    const std::string stuck = pageCame ? server->Url("/" + tag + ".html") : server->Url("/page/held-" + tag + "?hold=1");
    Browser browser;
    QElapsedTimer clock;
    clock.start();
    browser->Navigate(stuck);
    // Navigate must return within 2 seconds even though the answer is held.
    EXPECT_LT(clock.elapsed(), 2000);
    // Waits until the held request reaches the server, so the load is truly under way before it is
    // replaced; in the page_came case the image request shows the page has arrived.
    ASSERT_TRUE(server->WaitForRequest(pageCame ? "/pic-" + tag : "/page/held-" + tag, 10000));
    Spin(300);
    // A held load has not ended, so nothing may be reported yet.
    EXPECT_TRUE(browser.completed.empty());

    browser->Navigate(server->Url("/page/next-" + tag));
    ASSERT_TRUE(browser.WaitForComplete(1));
    Spin(500);
    EXPECT_EQ(browser.completed, std::vector<std::string>{server->Url("/page/next-" + tag)});
    // Both Navigate calls are counted, the replaced one included, while only the second reports.
    EXPECT_EQ(browser->NavigationCount(), 2);
}

// Runs false first and then true; each case is named by what had arrived.
INSTANTIATE_TEST_SUITE_P(BeforeAndAfterThePageCame, ReplacedLoad, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "page_came" : "page_held"); });

TEST_F(BrowserEvents, ALoadThatItsPageStopsHasEnded)
{
    const std::string tag = Tag();
    // The script stops the page 300 ms after it starts, while its image is still held.
    server->WriteFile(tag + ".html", Page("stops", "<img src='/pic-" + tag + ".png?hold=1'>"
                                                   "<script>setTimeout(() => window.stop(), 300);</script>"));
    Browser browser;
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    // The stopped load counts as ended, so Load returns, and it reports the page's address exactly
    // once.
    EXPECT_EQ(browser.completed, std::vector<std::string>{server->Url("/" + tag + ".html")});
}

TEST_F(BrowserEvents, AHandlerThatThrowsDoesNotStopTheBrowser)
{
    const std::string tag = Tag();
    server->WriteFile(tag + ".html", Page("thrower", "<script>onload = () => window.open('/page/popup');</script>"));
    // http.urls collects what the handler for "http" is handed; the popup must not end up there.
    UrlHandler http("http");
    Browser browser;
    int windows = 0;
    // The handler counts the call before it throws, so the count shows it was reached.
    browser->OnNewWindow2 = [&](TEmbeddedWB *, const std::string &, bool &) {
        ++windows;
        throw std::runtime_error("handler failed");
    };
    // This handler throws on every title change, this page's own title included.
    browser->OnTitleChange = [](TEmbeddedWB *, const std::string &) { throw std::runtime_error("title failed"); };
    ASSERT_TRUE(browser.Load(server->Url("/" + tag + ".html")));
    ASSERT_TRUE(WaitFor([&] { return windows == 1; }, 10000));
    // A further load still completes after both handlers have thrown.
    ASSERT_TRUE(browser.Load(server->Url("/page/after-" + tag)));
    EXPECT_EQ(browser.completed.back(), server->Url("/page/after-" + tag));
    // A failed decision opens nothing.
    EXPECT_TRUE(http.urls.empty());
}

} // namespace

namespace {

// A page out of reach says so before it completes, with its status code:
// what the show takes to show the page's last good copy instead.
TEST_F(BrowserEvents, APageOutOfReachIsANavigateErrorAndAShownPageIsNot)
{
    server->WriteFile("reachable.html", Page("reachable", "<p>here</p>"));
    struct Case {
        const char *what;
        std::string address;
        bool error;
        // A nonzero code must match exactly.
        int code; // 0: any network error (negative)
    } cases[] = {
        {"refused", RefusedUrl(), true, 0},
        {"not found", server->Url("/missing-page.html?status=404"), true, 404},
        {"server error", server->Url("/reachable.html?status=503"), true, 503},
        {"shown", server->Url("/reachable.html"), false, 0},
    };
    Browser browser;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so only this load's errors are checked against the report taken
        // just before it.
        browser.errors.clear();
        const size_t completed = browser.completed.size();
        ASSERT_TRUE(browser.Load(c.address));
        // Every load, failed or not, reports exactly once.
        ASSERT_EQ(browser.completed.size(), completed + 1);
        if (!c.error) {
            // The message is only built when the check fails, that is when errors is not empty, so
            // front() is never called on an empty list.
            EXPECT_TRUE(browser.errors.empty()) << browser.errors.front().second;
            EXPECT_EQ(browser->LocationURL(), c.address);
            continue;
        }
        ASSERT_EQ(browser.errors.size(), 1u);
        // Each error is an (address, code) pair; its address must match the address the load
        // reported.
        EXPECT_EQ(browser.errors.front().first, browser.completed.back());
        // A code of 0 in the table accepts any negative network code, as a refused connection
        // gives.
        if (c.code)
            EXPECT_EQ(browser.errors.front().second, c.code);
        else
            EXPECT_LT(browser.errors.front().second, 0);
    }
    // A load cut short by Stop is none.
    server->WriteFile("slow.html", Page("slow", ""));
    browser.errors.clear();
    // The held page cannot finish, so Stop is what ends this load.
    browser->Navigate(server->Url("/slow.html?hold=1"));
    Spin(500);
    browser->Stop();
    // Leaves time for a late error report to show up before the list is checked.
    Spin(1500);
    EXPECT_TRUE(browser.errors.empty());
}

} // namespace
