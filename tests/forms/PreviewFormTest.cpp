// The preview under the virtual display: inside a window of "another
// program" made over a connection of its own, and on its own.
#include "FormsTestSupport.h"

#include "forms/OtherPreviewFormP.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

using formstest::ForeignParent;
using formstest::FormsTest;

// Fixture for the preview form: each test builds its form through Open, and the fixture's
// unique_ptr owns it, so calling Open a second time destroys the earlier form and replaces it.
class PreviewFormTest : public FormsTest {
protected:
    // Loads the settings and shows the preview, as a /p run does.
    TOtherPreviewForm &Open(const std::string &settings, uint32_t parent)
    {
        // The settings and ParentWindow are both set before the form is constructed, so the form
        // can use them while it is built and shown.
        Load(settings);
        ParentWindow = parent;
        form = std::make_unique<TOtherPreviewForm>();
        form->show();
        return *form;
    }

    // Runs the application's loop as the program does; its status, or -1 when
    // the run had not ended after timeoutMs.
    static int RunUntilEnd(int timeoutMs)
    {
        // The guard timer is parented to qApp; if the form ends the run first, exec returns the
        // form's own status, otherwise the timer's exit makes exec return -1.
        QTimer::singleShot(timeoutMs, qApp, [] { QCoreApplication::exit(-1); });
        return QCoreApplication::exec();
    }

    static bool Has(const std::vector<std::string> &list, const std::string &item)
    {
        return std::find(list.begin(), list.end(), item) != list.end();
    }

    std::unique_ptr<TOtherPreviewForm> form;
};

TEST_F(PreviewFormTest, WithoutParentAnOrdinaryWindowOffTheTaskBar)
{
    // The label text comes from this file name: "Web Saver(Vantix).scr" loses its folder and
    // extension and shows as "Web Saver(Vantix)".
    util::SetProgramFilePath(folder / "saver/Web Saver(Vantix).scr");
    Open("", 0);
    // The form is opened with parent 0, so this object plays no part in the form's placement and
    // serves only to query the X server.
    ForeignParent server(10, 10); // for asking the X server
    EXPECT_FALSE(form->IsEmbedded());
    EXPECT_EQ(form->windowTitle().toStdString(), "OtherPreviewForm");
    EXPECT_EQ(form->pos(), QPoint(360, 233));
    EXPECT_EQ(form->size(), QSize(509, 365));
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(form->autoFillBackground());
    // With parent 0 there is no foreign window whose loss should end the run, so the timer has to
    // stay stopped.
    EXPECT_FALSE(form->ParentTimer->isActive()) << "no parent to watch";

    // The saver's name: its program file's name without folder and extension.
    EXPECT_EQ(form->Label1->text().toStdString(), "Web Saver(Vantix)");
    EXPECT_EQ(form->Label1->geometry(), QRect(8, 12, 143, 79));
    EXPECT_TRUE(form->Label1->wordWrap());
    EXPECT_TRUE(form->Label1->font().bold());
    EXPECT_EQ(QFontInfo(form->Label1->font()).pixelSize(), 11);
    EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(form->Label1->toolTip().isEmpty()) << "only the link shows a tooltip";

    EXPECT_FALSE(form->Label2->isHidden());
    EXPECT_EQ(form->Label2->text().toStdString(), "- Powered by www.vantix.example");
    EXPECT_EQ(form->Label2->pos(), QPoint(36, 95));
    // Label2 is sized to its own hint, so the line is never clipped whatever text it carries.
    EXPECT_EQ(form->Label2->size(), form->Label2->sizeHint());
    EXPECT_EQ(form->Label2->palette().color(QPalette::WindowText), QColor(216, 216, 216));

    // The window asks task bars and pagers to leave it out.
    const uint32_t window = static_cast<uint32_t>(form->winId());
    // The state is read only after the server reports the window shown, waiting up to 5000 ms.
    ASSERT_TRUE(testsupport::WaitFor([&] { return server.IsShown(window); }, 5000));
    const std::vector<std::string> states = server.NetWmState(window);
    EXPECT_TRUE(Has(states, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(Has(states, "_NET_WM_STATE_SKIP_PAGER"));
}

// One combination of the two settings switches; either of them being on hides the "Powered by"
// line.
struct LinkSwitches {
    bool resell;
    bool hideVantixText;
};

// Lets gtest name each parameter in its output; bools stream as digits, giving names such as
// resell_1_HideVantixText_0.
void PrintTo(const LinkSwitches &switches, std::ostream *out)
{
    *out << "resell_" << switches.resell << "_HideVantixText_" << switches.hideVantixText;
}

class PoweredByTest : public PreviewFormTest, public ::testing::WithParamInterface<LinkSwitches> {};

TEST_P(PoweredByTest, ShowsOnlyWhenBothSwitchesAreOff)
{
    const LinkSwitches &switches = GetParam();
    // Builds an ini text such as "[Set]\nresell=1\nHideVantixText=0\n" and opens the form without
    // a parent.
    Open(std::string("[Set]\nresell=") + (switches.resell ? "1" : "0") +
             "\nHideVantixText=" + (switches.hideVantixText ? "1" : "0") + "\n",
         0);
    // Of the four cases only {false, false} leaves Label2 visible, while Label1 shows the name in
    // every case.
    EXPECT_EQ(form->Label2->isHidden(), switches.resell || switches.hideVantixText);
    EXPECT_FALSE(form->Label1->isHidden());
    EXPECT_EQ(form->Label1->text().toStdString(), "Web Saver");
}

// Runs all four combinations of the two switches.
INSTANTIATE_TEST_SUITE_P(Switches, PoweredByTest,
                         ::testing::Values(LinkSwitches{false, false}, LinkSwitches{true, false},
                                           LinkSwitches{false, true}, LinkSwitches{true, true}));

TEST_F(PreviewFormTest, LongNameWrapsAtWordsAndIsCutAtTheBox)
{
    // This name is far wider than the 143-pixel label box.
    util::SetProgramFilePath(folder / "saver/Evening pages from all over the world for the long winter nights.scr");
    Open("", 0);
    EXPECT_EQ(form->Label1->text().toStdString(),
              "Evening pages from all over the world for the long winter nights");
    // The box keeps the same 143 x 79 size as in the first test, so a long name has to wrap
    // instead of widening the label.
    EXPECT_EQ(form->Label1->size(), QSize(143, 79)) << "the box does not grow";
    const QImage shown = form->Label1->grab().toImage();
    // Counting light rows of text in a grab of the label shows the wrapping: at least 3 rows for
    // the long name, exactly 1 for "Web Saver" below.
    EXPECT_GE(formstest::LightTextLines(shown), 3) << "wrapped onto several lines";

    util::SetProgramFilePath(folder / "saver/Web Saver.scr");
    // This second Open replaces the first form, so the grab below is of a new label.
    Open("", 0);
    EXPECT_EQ(formstest::LightTextLines(form->Label1->grab().toImage()), 1);
}

TEST_F(PreviewFormTest, InsideTheParentCoveringItsArea)
{
    // A real foreign window whose id becomes the preview's parent.
    ForeignParent parent(300, 200);
    Open("", parent.id());
    ASSERT_TRUE(form->IsEmbedded());
    const uint32_t window = static_cast<uint32_t>(form->winId());
    ASSERT_TRUE(testsupport::WaitFor([&] { return parent.IsShown(window); }, 5000));
    EXPECT_EQ(parent.ParentOf(window), parent.id());
    // The preview is reparented into the foreign window and fills it from its origin.
    EXPECT_EQ(parent.GeometryOf(window), QRect(0, 0, 300, 200));
    EXPECT_EQ(form->Label1->text().toStdString(), "Web Saver");

    // The display settings make the preview area larger: the preview follows.
    parent.Resize(320, 240);
    // The resize only reaches the preview through the X server, hence the wait; on failure the
    // message reports the size that was seen.
    EXPECT_TRUE(testsupport::WaitFor([&] { return parent.GeometryOf(window) == QRect(0, 0, 320, 240); }, 5000))
        << "now " << parent.GeometryOf(window).width() << " x " << parent.GeometryOf(window).height();
}

TEST_F(PreviewFormTest, ParentGoingAwayEndsTheRun)
{
    ForeignParent parent(200, 150);
    Open("", parent.id());
    ASSERT_TRUE(form->IsEmbedded());
    ASSERT_TRUE(testsupport::WaitFor([&] { return parent.IsShown(static_cast<uint32_t>(form->winId())); }, 5000));

    QElapsedTimer clock;
    // Fires 300 ms after exec starts, so the loop is already running when the parent disappears;
    // the clock starts at that moment and measures only the time from destruction to the end of
    // the run.
    QTimer::singleShot(300, qApp, [&] {
        clock.start();
        parent.Destroy();
    });
    // Status 0 is the form's own exit; -1 would mean the 15 s guard timer ended the run.
    EXPECT_EQ(RunUntilEnd(15000), 0) << "the run did not end";
    // Within a second on an idle machine; the margin is for a loaded one.
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(PreviewFormTest, ParentThatDoesNotExistEndsTheRunUnseen)
{
    // The window is made and destroyed inside the inner scope, so the id refers to a window that
    // no longer exists.
    uint32_t gone = 0;
    {
        ForeignParent parent(50, 50);
        gone = parent.id();
    }
    Open("", gone);
    EXPECT_FALSE(form->IsEmbedded());
    // The form is neither embedded nor shown on screen, yet the run must still end with status 0
    // within 3 s.
    EXPECT_TRUE(form->testAttribute(Qt::WA_DontShowOnScreen));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(RunUntilEnd(15000), 0);
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(PreviewFormTest, PoweredByOpensTheMakersSite)
{
    SetMakerSite("www.maker.example");
    formstest::LinkRecorder desktop;
    Open("", 0);
    // Only a left click on Label2 opens the page; a click on Label1 or a right click opens
    // nothing.
    QTest::mouseClick(form->Label1, Qt::LeftButton);
    EXPECT_TRUE(desktop.opened.empty());
    QTest::mouseClick(form->Label2, Qt::RightButton);
    EXPECT_TRUE(desktop.opened.empty());
    QTest::mouseClick(form->Label2, Qt::LeftButton);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"http://www.maker.example"});
}

class PreviewMakerSiteTest : public PreviewFormTest,
                             public ::testing::WithParamInterface<formstest::MakerSiteCase> {};

TEST_P(PreviewMakerSiteTest, PoweredByLinksOnlyToTheConfiguredSite)
{
    // Each case gives the configured site, the text shown after "Powered by" and the address
    // expected to open.
    const formstest::MakerSiteCase &maker = GetParam();
    SetMakerSite(maker.site);
    formstest::LinkRecorder desktop;
    Open("", 0);
    // A case with an empty opened string expects no link: no hand cursor, no tooltip, and nothing
    // opened when Label2 is clicked.
    const bool link = *maker.opened != 0;
    EXPECT_EQ(form->Label2->text().toStdString(), std::string("- Powered by ") + maker.shown);
    EXPECT_EQ(form->Label2->size(), form->Label2->sizeHint());
    EXPECT_EQ(form->Label2->cursor().shape() == Qt::PointingHandCursor, link);
    EXPECT_EQ(form->Label2->toolTip().toStdString(), link ? std::string("Visit ") + maker.opened : std::string());
    QTest::mouseClick(form->Label2, Qt::LeftButton);
    const std::vector<std::string> expected = link ? std::vector<std::string>{maker.opened} : std::vector<std::string>{};
    EXPECT_EQ(desktop.opened, expected);
}

// MakerSiteCaseName gives each case a readable test name.
INSTANTIATE_TEST_SUITE_P(Sites, PreviewMakerSiteTest, ::testing::ValuesIn(formstest::kMakerSiteCases),
                         formstest::MakerSiteCaseName);

} // namespace
