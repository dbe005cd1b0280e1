// What keeps a long show going: a killed renderer is replaced and the next
// page loads; pages are renewed every so many navigations with their
// settings; and the host is black before, between and after pages.
#include "BrowserTestSupport.h"

#include "QtTestSupport.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace browsertest;
using Flag = TDownloadControlOption;
using testsupport::Spin;
using testsupport::WaitFor;

namespace {

class BrowserRecovery : public BrowserTest {};

// A page that paints itself white, so that a frame of it left on screen
// would show.
QByteArray WhitePage(const std::string &title)
{
    return QByteArray::fromStdString("<!doctype html><html style='background:#fff'><head><title>" + title
                                     + "</title></head><body></body></html>");
}

TEST_F(BrowserRecovery, AKilledRendererIsReplacedAndTheNextPageLoads)
{
    server->WriteFile("white.html", WhitePage("white"));
    Browser browser;
    browser->SetDownloadOptions({Flag::DLCTL_SILENT, Flag::DLCTL_NO_SCRIPTS});
    ASSERT_TRUE(browser.Load(server->Url("/white.html")));
    // The page shows (white), which the grab sees.
    ASSERT_TRUE(WaitFor([&] { return WhitePixels(browser->View()->grab().toImage()) > 10000; }, 10000));

    const qint64 renderer = browser->View()->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return ::kill(static_cast<pid_t>(renderer), 0) != 0; }, 10000));
    // Black meanwhile: nothing of the dead page stays on screen.
    Spin(500);
    EXPECT_EQ(WhitePixels(browser->View()->grab().toImage()), 0);

    server->WriteFile("after.html", Page("after", "<script>document.title = 'script ran';</script>"));
    ASSERT_TRUE(browser.Load(server->Url("/after.html")));
    EXPECT_EQ(browser.completed.back(), server->Url("/after.html"));
    EXPECT_NE(browser->View()->page()->renderProcessPid(), renderer);
    // The fresh page keeps the options: scripts stay off.
    EXPECT_EQ(browser->View()->page()->title().toStdString(), "after");
}

TEST_F(BrowserRecovery, ARendererKilledWhileLoadingDoesNotKeepTheNextPageAway)
{
    const std::string tag = Tag();
    Browser browser;
    ASSERT_TRUE(browser.Load(server->Url("/page/first-" + tag)));
    browser->Navigate(server->Url("/page/slow-" + tag + "?delay=3000"));
    ASSERT_TRUE(server->WaitForRequest("/page/slow-" + tag, 10000));
    const qint64 renderer = browser->View()->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return ::kill(static_cast<pid_t>(renderer), 0) != 0; }, 10000));
    Spin(300);
    ASSERT_TRUE(browser.Load(server->Url("/page/next-" + tag)));
    EXPECT_EQ(browser.completed.back(), server->Url("/page/next-" + tag));
}

// A page whose script never returns once it has loaded: its renderer stops
// answering while the page shows. The next page of its site would wait on
// that renderer for ever; it gets a fresh one, and the hung one ends with
// its page instead of spinning on.
TEST_F(BrowserRecovery, AHungRendererIsReplacedAtTheNextNavigation)
{
    const std::string tag = Tag();
    server->WriteFile("hang.html", Page("hang", "<script>onload = () => setTimeout(() => { while (true) {} }, 100);"
                                                "</script>"));
    Browser browser;
    ASSERT_TRUE(browser.Load(server->Url("/hang.html?" + tag)));
    const qint64 renderer = browser->View()->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    Spin(1000); // the script is in its endless loop by now

    ASSERT_TRUE(browser.Load(server->Url("/page/next-" + tag)));
    EXPECT_EQ(browser.completed.back(), server->Url("/page/next-" + tag));
    EXPECT_EQ(browser->PagesCreated(), 2);
    EXPECT_NE(browser->View()->page()->renderProcessPid(), renderer);
    EXPECT_TRUE(WaitFor([&] { return ::kill(static_cast<pid_t>(renderer), 0) != 0; }, 10000));
}

// A renderer that answers keeps its page, however long the page has shown.
TEST_F(BrowserRecovery, AnAnsweringRendererKeepsItsPage)
{
    const std::string tag = Tag();
    server->WriteFile("busy.html", Page("busy", "<script>setInterval(() => { document.title = Date.now(); }, 50);"
                                                "</script>"));
    Browser browser;
    ASSERT_TRUE(browser.Load(server->Url("/busy.html?" + tag)));
    const qint64 renderer = browser->View()->page()->renderProcessPid();
    Spin(2500);
    ASSERT_TRUE(browser.Load(server->Url("/page/next-" + tag)));
    EXPECT_EQ(browser->PagesCreated(), 1);
    EXPECT_EQ(browser->View()->page()->renderProcessPid(), renderer);
}

TEST_F(BrowserRecovery, EverySoManyNavigationsAFreshPageTakesOverWithTheSameOptions)
{
    // Local pages load quickly; the last one would run a script if it could.
    const std::string plain = server->WriteFile("plain.html", Page("plain", ""));
    const std::string scripted = server->WriteFile(
        "scripted.html", Page("as written", "<script>document.title = 'script ran';</script>"));
    Browser browser;
    browser->SetDownloadOptions({Flag::DLCTL_SILENT, Flag::DLCTL_NO_SCRIPTS});
    browser->SetUserInterfaceOptions({TUserInterfaceOption::SCROLL_NO});
    EXPECT_EQ(browser->PagesCreated(), 1);
    for (int i = 0; i < TEmbeddedWB::NavigationsPerPage; ++i)
        ASSERT_TRUE(browser.Load(plain)) << i;
    EXPECT_EQ(browser->PagesCreated(), 1);

    const qint64 renderer = browser->View()->page()->renderProcessPid();
    ASSERT_TRUE(browser.Load(scripted));
    EXPECT_EQ(browser->PagesCreated(), 2);
    EXPECT_EQ(browser->NavigationCount(), TEmbeddedWB::NavigationsPerPage + 1);
    EXPECT_EQ(browser.completed.back(), QUrl::fromLocalFile(QString::fromStdString(scripted)).toString().toStdString());
    EXPECT_EQ(browser->View()->page()->title().toStdString(), "as written");
    EXPECT_TRUE(browser->View()->page()->isAudioMuted());
    EXPECT_FALSE(browser->View()->page()->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    // A new renderer, and the old one is gone.
    const qint64 fresh = browser->View()->page()->renderProcessPid();
    EXPECT_NE(fresh, renderer);
    EXPECT_TRUE(WaitFor([&] { return ::kill(static_cast<pid_t>(renderer), 0) != 0; }, 10000));
}

TEST_F(BrowserRecovery, TheHostIsBlackBeforeAndBetweenPages)
{
    const std::string tag = Tag();
    server->WriteFile("white.html", WhitePage("white"));
    server->WriteFile("dark.html", Page("dark", ""));
    Browser browser;
    browser->SetUserInterfaceOptions({TUserInterfaceOption::NO3DBORDER});
    // Before any page.
    Spin(300);
    EXPECT_EQ(WhitePixels(browser->grab().toImage()), 0);

    ASSERT_TRUE(browser.Load(server->Url("/dark.html")));
    // While the next page is on its way, which takes a while.
    browser->Navigate(server->Url("/white.html?delay=2000&" + tag));
    ASSERT_TRUE(server->WaitForRequest("/white.html?delay=2000&" + tag, 10000));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(WhitePixels(browser->grab().toImage()), 0) << i;
        Spin(100);
    }
    // And the grab does see a white page once it is there.
    ASSERT_TRUE(browser.WaitForComplete(2));
    EXPECT_TRUE(WaitFor([&] { return WhitePixels(browser->grab().toImage()) > 10000; }, 10000));
}

} // namespace
