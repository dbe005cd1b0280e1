// The settings dialog under the virtual display: filled from real settings
// files, clicked with Qt's test input, saved into the real file.
#include "FormsTestSupport.h"

#include "forms/FlatStyle.h"
#include "forms/WebConfigFormP.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sys/stat.h>

namespace {

using formstest::FormsTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Fixture on FormsTest that keeps the dialog under test in form; each Open builds a fresh dialog,
// so loops that open the dialog several times never reuse one that an earlier click or save
// already closed.
class ConfigFormTest : public FormsTest {
protected:
    // Loads the settings file and shows the dialog, as a /c run does.
    TDistributeConfigForm &Open(const std::string &settings)
    {
        // Loading comes first so that the dialog built on the next line sees this settings text;
        // assigning to form then destroys any dialog an earlier Open left behind.
        Load(settings);
        form = std::make_unique<TDistributeConfigForm>();
        // Shown so that geometry, isVisible and focus checks answer for a real window: an unshown
        // widget reports isVisible false whatever its own state.
        form->show();
        return *form;
    }

    // Clicks 6 px in from the left edge at half height, where a check box's or radio button's
    // indicator sits; for a 73 x 25 push button that is (6, 12), still inside it.
    static void Click(QAbstractButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
    }

    // Clicks 3 px in from the right edge, because the link labels are right-aligned and their text
    // ends there; a 276 px wide WebsiteLabel is clicked at (273, 6).
    static void ClickLabel(QLabel *label, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(label, button, Qt::NoModifier, QPoint(label->width() - 3, label->height() / 2));
    }

    // Replaced by each Open; tests read every control through it.
    std::unique_ptr<TDistributeConfigForm> form;
};

// ---- the window and its controls -----------------------------------------

struct Place {
    // The objectName the test looks up with findChild.
    const char *name;
    // The objectName of the widget's parentWidget; for controls on a page this is the page widget
    // (TabSheet1, TabSheet4) or a group box.
    const char *parent;
    // Its top-left is the position within that parent.
    QRect geometry; // width and height -1: sized to its text
    // nullptr where the control's text is not compared (frames, the page control, the spin box).
    const char *text;
};

// The expected layout, in parent coordinates; texts are compared as stored, so access-key
// ampersands ("&OK") and the doubled "&&" that Qt shows as one ampersand appear here raw.
const Place kPlaces[] = {
    {"CaptionLabel", "DistributeConfigForm", QRect(44, 8, -1, -1), "Vantix Web Screensaver Properties"},
    {"Shape1", "DistributeConfigForm", QRect(30, 33, 396, 51), nullptr},
    {"title_label", "DistributeConfigForm", QRect(40, 36, -1, -1), "Screensaver Setting"},
    {"AuthorLabel", "DistributeConfigForm", QRect(272, 48, 144, 13), "Jane Maker"},
    {"WebsiteLabel", "DistributeConfigForm", QRect(140, 63, 276, 13), "www.example.org"},
    {"PageControl1", "DistributeConfigForm", QRect(29, 95, 397, 201), nullptr},
    {"_TextVantix", "DistributeConfigForm", QRect(33, 308, -1, -1), "- Powered by"},
    {"_BtnOK", "DistributeConfigForm", QRect(265, 305, 73, 25), "&OK"},
    {"Button1", "DistributeConfigForm", QRect(349, 305, 73, 25), "&Cancel"},
    {"FlatGroupBox16", "TabSheet1", QRect(14, 11, 241, 86), "Page Actions"},
    {"WebOfflineCheck", "FlatGroupBox16", QRect(16, 27, 133, 17), "Force Offline"},
    {"WebHideScrollBarCheck", "FlatGroupBox16", QRect(16, 54, 133, 17), "Hide Scrollbar"},
    {"WebFlatBorderCheck", "FlatGroupBox16", QRect(116, 26, 99, 17), "Flat Border"},
    {"WebStopPopupCheck", "FlatGroupBox16", QRect(116, 53, 121, 17), "Stop Popup Window"},
    {"FlatGroupBox17", "TabSheet1", QRect(268, 11, 107, 86), "Display Sequence"},
    {"WebNormalizeRadio", "FlatGroupBox17", QRect(17, 26, 73, 17), "Normalize"},
    {"WebShuffleRadio", "FlatGroupBox17", QRect(17, 50, 57, 17), "Shuffle"},
    {"Label21", "TabSheet1", QRect(177, 113, -1, -1), "Page Display Interval (secs):"},
    {"WebIntervalSpin", "TabSheet1", QRect(319, 111, 53, 20), nullptr},
    {"PlayMusicCheck", "TabSheet1", QRect(22, 131, 149, 17), "Play background music"},
    {"FlatGroupBox6", "TabSheet4", QRect(18, 11, 255, 96), "Saver Exit Conditions"},
    {"MouseMoveCheck", "FlatGroupBox6", QRect(20, 21, 181, 17), "Mouse Move Event"},
    {"MousePressCheck", "FlatGroupBox6", QRect(20, 45, 173, 17), "Mouse Button Press"},
    {"KeyboardCheck", "FlatGroupBox6", QRect(20, 69, 173, 17), "Keyboard Button Press"},
    {"ShowCursorCheck", "TabSheet4", QRect(30, 115, 257, 17), "Show mouse cursor && Ignore mouse events"},
    {"EscKeyCheck", "TabSheet4", QRect(30, 136, 257, 17), "Exit only when press ESC key "},
};

// Gives the text a row of kPlaces is compared with: a label's text, a button's text or a group
// box's title; any other widget gives an empty string, which only rows with a nullptr text reach.
QString TextOf(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    return {};
}

// Two controls follow the width of the desktop's font, so that their texts
// stand whole: the maker's site after "- Powered by" and a space, and the
// status bar's switch up to the label beside it.
TEST_F(ConfigFormTest, TextsStandWholeAndApart)
{
    // The Author and Website keys fill other labels; the two checked here do not take their text
    // from them.
    Open("[Set]\nAuthor=Jane Maker\nWebsite=www.example.org\n");
    const QLabel *by = form->_TextVantix;
    const QLabel *site = form->_TextWebsite;
    // _TextWebsite shows the maker's own site, so its text does not come from the Website key
    // above.
    EXPECT_EQ(site->text().toStdString(), "www.vantix.example");
    EXPECT_EQ(site->y(), 308);
    // A fixed lower bound as well as the font-derived one below, so a narrow font cannot pull the
    // site to the left of x 98.
    EXPECT_GE(site->x(), 98);
    // With "- Powered by" at x 33 and, say, 60 px wide with a 3 px space, the site must start at
    // 96 or later; here the bound of 98 would decide.
    EXPECT_GE(site->x(), by->x() + by->width() + by->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    // The label grows with its text rather than keeping a fixed width that could cut it.
    EXPECT_EQ(site->size(), site->sizeHint()) << "sized to its text";

    const QCheckBox *status = form->WebStatusCheck;
    EXPECT_EQ(status->text().toStdString(), "Show Explorer Status Bar");
    // The switch keeps its place and height; only its width may follow the font.
    EXPECT_EQ(status->pos(), QPoint(22, 111));
    EXPECT_EQ(status->height(), 17);
    EXPECT_GE(status->width(), 145);
    // At least its size hint, so the whole text fits.
    EXPECT_GE(status->width(), status->sizeHint().width()) << "its text is cut";
    // Label21 sits at x 177, so with the switch at x 22 its width may be at most 154 before it
    // touches the label.
    EXPECT_LT(status->x() + status->width(), form->Label21->x()) << "it runs into the label beside it";
}

// Walks kPlaces and then checks the window, picture, pages and buttons that the table does not
// cover.
TEST_F(ConfigFormTest, EveryControlAtItsPlaceWithItsText)
{
    // The Music entry makes PlayMusicCheck show, so the isHidden check below holds for it too.
    Open("[Set]\nAuthor=Jane Maker\nWebsite=www.example.org\n[Music]\nhttp://example.org/a.mp3=1\n");
    for (const Place &place : kPlaces) {
        // Names the failing row in each message, since all rows share the same expectations.
        SCOPED_TRACE(place.name);
        // findChild searches all descendants, so controls nested in pages and group boxes are
        // found.
        auto *widget = form->findChild<QWidget *>(QLatin1String(place.name));
        // ASSERT here leaves the whole test, not just this row, since the next lines would
        // dereference null.
        ASSERT_NE(widget, nullptr);
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), place.parent);
        EXPECT_EQ(widget->pos(), place.geometry.topLeft());
        // QRect(x, y, -1, -1) reports width -1, which marks a row sized to its text.
        if (place.geometry.width() >= 0)
            EXPECT_EQ(widget->size(), place.geometry.size());
        else
            EXPECT_EQ(widget->size(), widget->sizeHint()) << "sized to its text";
        if (place.text) {
            EXPECT_EQ(TextOf(widget).toStdString(), place.text);
        }
        // isHidden rather than isVisible: controls on a page that is not current are not visible,
        // yet nobody hid them.
        EXPECT_FALSE(widget->isHidden());
    }

    // The window: borderless, 442 x 342, centred, the saver's name in its title.
    EXPECT_EQ(form->size(), QSize(442, 342));
    // The window draws its own frame; the picture below stands in for a title bar.
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    // The title is "Web Saver Setting - " followed by the saver's name, here the default shown in
    // title_label.
    EXPECT_EQ(form->windowTitle().toStdString(), "Web Saver Setting - Screensaver Setting");
    // Both centres are compared on the primary screen's geometry.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form->frameGeometry().center().x(), screen.center().x()) << "centred across";
    // One pixel of slack down only, where halving an odd difference in height can round either
    // way.
    EXPECT_NEAR(form->frameGeometry().center().y(), screen.center().y(), 1) << "centred down";

    // The picture covers the window and lies behind everything.
    EXPECT_EQ(form->Image1->geometry(), QRect(0, 0, 442, 342));
    // The pixmap itself is 442 x 342, not scaled up from a smaller picture.
    EXPECT_EQ(form->Image1->pixmap().size(), QSize(442, 342));
    // Index 0 among the form's children: Qt paints siblings in child order, so the first child
    // lies beneath all later ones.
    EXPECT_EQ(form->children().indexOf(form->Image1), 0);

    // The pages, in this order; the readme box fills its page.
    ASSERT_EQ(form->PageControl1->count(), 3);
    // Tab texts and page widgets both in order, so a swapped page with its text kept would still
    // fail.
    EXPECT_EQ(form->PageControl1->tabText(0).toStdString(), "Options");
    EXPECT_EQ(form->PageControl1->tabText(1).toStdString(), "Exit Conditions");
    EXPECT_EQ(form->PageControl1->tabText(2).toStdString(), "Readme");
    EXPECT_EQ(form->PageControl1->widget(0), form->TabSheet1);
    EXPECT_EQ(form->PageControl1->widget(1), form->TabSheet4);
    EXPECT_EQ(form->PageControl1->widget(2), form->TabSheet2);
    // The readme page is not current after Open, so it is made current and the test waits for the
    // memo to show.
    form->PageControl1->setCurrentIndex(2);
    // Polls for up to 5000 ms until the memo is actually shown.
    ASSERT_TRUE(testsupport::WaitFor([&] { return form->memo1->isVisible(); }, 5000));
    // Equal to the page's own rect: the memo fills its page with no margin.
    EXPECT_EQ(form->memo1->geometry(), form->TabSheet2->rect());
    EXPECT_EQ(form->memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form->memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Plain text only, and the user may still type in it.
    EXPECT_FALSE(form->memo1->acceptRichText());
    EXPECT_FALSE(form->memo1->isReadOnly());

    // The spin box's range, OK as the default button, the access keys.
    EXPECT_EQ(form->WebIntervalSpin->minimum(), 1);
    EXPECT_EQ(form->WebIntervalSpin->maximum(), 10000);
    // As the default button, OK is what Enter presses (see EnterPressesOk).
    EXPECT_TRUE(form->_BtnOK->isDefault());
    EXPECT_FALSE(form->Button1->isDefault());
    // The ampersand in "&OK" and "&Cancel" gives Alt+O and Alt+C.
    EXPECT_EQ(QKeySequence::mnemonic(form->_BtnOK->text()), QKeySequence(Qt::ALT | Qt::Key_O));
    EXPECT_EQ(QKeySequence::mnemonic(form->Button1->text()), QKeySequence(Qt::ALT | Qt::Key_C));
}

// Fonts, colours, the picture's drawing and the flat controls' border.
TEST_F(ConfigFormTest, FacesAndColours)
{
    Open("[Set]\nAuthor=Jane Maker\nWebsite=www.example.org\n");
    const QFontInfo plain(form->font());
    EXPECT_EQ(plain.pixelSize(), 11);
    EXPECT_TRUE(plain.family() == "MS Sans Serif" || plain.family() == "Liberation Sans") << plain.family().toStdString();
    // The title uses its own larger face, matched the same way.
    EXPECT_EQ(QFontInfo(form->title_label->font()).pixelSize(), 19);
    EXPECT_TRUE(QFontInfo(form->title_label->font()).family() == "Comic Sans MS"
                || QFontInfo(form->title_label->font()).family() == "Comic Neue");

    // The website label is drawn as a link: underlined, blue, with a pointing hand, and
    // right-aligned like the author above it.
    const QFont link = form->WebsiteLabel->font();
    EXPECT_EQ(QFontInfo(link).pixelSize(), 12);
    EXPECT_TRUE(link.underline());
    EXPECT_EQ(form->WebsiteLabel->palette().color(QPalette::WindowText), QColor(55, 55, 255));
    EXPECT_EQ(form->WebsiteLabel->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->WebsiteLabel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(form->AuthorLabel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    // The maker's texts are grey and fill their background with the window's face.
    EXPECT_EQ(form->_TextVantix->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    EXPECT_TRUE(form->_TextVantix->autoFillBackground()) << "on the button face";
    EXPECT_EQ(form->_TextWebsite->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    EXPECT_EQ(QFontInfo(form->_TextWebsite->font()).pixelSize(), 12);
    // The frame around the title area keeps its own pen colour.
    EXPECT_EQ(form->Shape1->PenColor, QColor(64, 128, 128));
    // The window's face is the button colour, which the picture's face must match below.
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));

    // The picture: a light face, a darker strip down the left edge and a
    // darker title bar with a window symbol at its left end.
    const QImage picture = form->Image1->pixmap().toImage();
    // Sample points: (200, 200) in the face, (8, 200) in the left strip, (300, 14) in the title
    // bar; lightness must fall from face to strip to title bar.
    const QColor face = picture.pixelColor(200, 200);
    const QColor strip = picture.pixelColor(8, 200);
    const QColor titleBar = picture.pixelColor(300, 14);
    EXPECT_EQ(face, form->palette().color(QPalette::Window));
    EXPECT_LT(strip.lightness(), face.lightness());
    EXPECT_LT(titleBar.lightness(), strip.lightness());
    // (22, 17) lies inside the window symbol at the title bar's left end.
    EXPECT_EQ(picture.pixelColor(22, 17), QColor(Qt::white)) << "the window symbol";
    // x 433 is 9 px from the right edge of the 442 px picture.
    EXPECT_EQ(picture.pixelColor(433, 14), titleBar) << "the title bar runs to the right edge";

    // The flat controls draw a one-pixel border of RGB(143, 143, 143).
    for (QWidget *flat : std::initializer_list<QWidget *>{form->WebOfflineCheck, form->WebShuffleRadio,
                                                          form->FlatGroupBox16, form->WebIntervalSpin}) {
        // Each flat control must use the flat style and show at least one pixel of its border
        // colour.
        SCOPED_TRACE(flat->objectName().toStdString());
        // dynamic_cast gives null unless the widget's style is a TFlatStyle or derives from it.
        EXPECT_NE(dynamic_cast<forms::TFlatStyle *>(flat->style()), nullptr);
        // grab renders the widget into a pixmap, so the drawn border can be read pixel by pixel.
        const QImage look = flat->grab().toImage();
        // (the radio button's circle is smoothed, so its pixels come near)
        const auto near = [](const QColor &a, const QColor &b) {
            // Up to 16 per channel apart counts as the border colour, to let smoothed pixels
            // through.
            return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16
                && std::abs(a.blue() - b.blue()) <= 16;
        };
        bool border = false;
        // Both loops stop at the first matching pixel.
        for (int y = 0; y < look.height() && !border; ++y)
            for (int x = 0; x < look.width() && !border; ++x)
                border = near(look.pixelColor(x, y), forms::kFlatBorderColor);
        EXPECT_TRUE(border);
    }
}

// Tab from the page control must go to OK, then Cancel, then back to the page control.
TEST_F(ConfigFormTest, TabOrderIsPagesThenOkThenCancel)
{
    Open("");
    // Starts on the page control so the order read below begins there.
    form->PageControl1->setFocus();
    std::vector<std::string> order;
    // Thirty presses are more than one round needs, whatever the current page holds.
    for (int i = 0; i < 30; ++i) {
        QWidget *focus = form->focusWidget();
        ASSERT_NE(focus, nullptr);
        // Any focus inside the page control counts as one stop, so steps between its own controls
        // do not show in the order.
        const std::string name = form->PageControl1->isAncestorOf(focus) ? "page control" : focus->objectName().toStdString();
        // Repeats in a row are dropped: five steps inside the page are one entry.
        if (order.empty() || order.back() != name)
            order.push_back(name);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    ASSERT_GE(order.size(), 4u);
    // Only the first four entries matter; the fourth shows that focus wraps from Cancel back to
    // the pages.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"page control", "_BtnOK", "Button1", "page control"}));
}

// ---- filling the controls ------------------------------------------------------

TEST_F(ConfigFormTest, AnEmptySettingsFileShowsTheDefaults)
{
    // An empty file: every control shows its default.
    Open("");
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_EQ(form->title_label->text().toStdString(), "Screensaver Setting");
    EXPECT_EQ(form->AuthorLabel->text().toStdString(), "");
    EXPECT_EQ(form->WebsiteLabel->text().toStdString(), "");
    EXPECT_FALSE(form->WebOfflineCheck->isChecked());
    EXPECT_TRUE(form->WebHideScrollBarCheck->isChecked());
    EXPECT_TRUE(form->WebFlatBorderCheck->isChecked());
    EXPECT_TRUE(form->WebStopPopupCheck->isChecked());
    EXPECT_TRUE(form->WebShuffleRadio->isChecked());
    EXPECT_FALSE(form->WebNormalizeRadio->isChecked());
    EXPECT_EQ(form->WebIntervalSpin->value(), 10);
    EXPECT_TRUE(form->WebStatusCheck->isChecked());
    // Hidden while checked: the switch keeps its default mark even where it cannot be seen.
    EXPECT_TRUE(form->PlayMusicCheck->isHidden()) << "the Music list is empty";
    EXPECT_TRUE(form->PlayMusicCheck->isChecked());
    EXPECT_FALSE(form->MouseMoveCheck->isChecked());
    EXPECT_TRUE(form->MousePressCheck->isChecked());
    EXPECT_TRUE(form->KeyboardCheck->isChecked());
    EXPECT_FALSE(form->ShowCursorCheck->isChecked());
    EXPECT_FALSE(form->EscKeyCheck->isChecked());
    // Enabled because neither ShowCursor nor OnlyEscKeyExit is on.
    EXPECT_TRUE(form->MouseMoveCheck->isEnabled());
    EXPECT_TRUE(form->memo1->toPlainText().isEmpty());
    EXPECT_FALSE(form->CaptionLabel->isHidden());
    EXPECT_FALSE(form->_TextVantix->isHidden());
    EXPECT_FALSE(form->_TextWebsite->isHidden());
    // With no NoUserSetting all three tabs show, readme included, even without a readme file.
    for (int page = 0; page < 3; ++page)
        EXPECT_TRUE(form->PageControl1->isTabVisible(page));
    // The tooltips show after a tenth of a second, for every widget.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, form->WebsiteLabel), 100);
    EXPECT_EQ(form->WebOfflineCheck->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, form->WebOfflineCheck),
              100);
}

// Every key set against its default, so a key that did not reach its control shows as the default
// and fails.
TEST_F(ConfigFormTest, EverySettingReachesItsControl)
{
    // Each value is the opposite of its default.
    Open("[Set]\nScrName=Night Sky\nWebOffline=1\nWebHideScrollBar=0\nWebFlatBorder=0\nWebStopPopup=0\n"
         "WebRandom=0\nWebInterval=42\nWebShowStatus=0\nPlayMusic=0\nMouseMove=1\nMousePress=0\n"
         "KeyboardPress=0\nShowCursor=1\nOnlyEscKeyExit=1\n[Music]\nhttp://example.org/a.mp3=1\n");
    EXPECT_EQ(form->title_label->text().toStdString(), "Night Sky");
    // The title label takes the longer name's size.
    EXPECT_EQ(form->title_label->size(), form->title_label->sizeHint());
    // The window title follows ScrName.
    EXPECT_EQ(form->windowTitle().toStdString(), "Web Saver Setting - Night Sky");
    EXPECT_TRUE(form->WebOfflineCheck->isChecked());
    EXPECT_FALSE(form->WebHideScrollBarCheck->isChecked());
    EXPECT_FALSE(form->WebFlatBorderCheck->isChecked());
    EXPECT_FALSE(form->WebStopPopupCheck->isChecked());
    EXPECT_FALSE(form->WebShuffleRadio->isChecked());
    EXPECT_TRUE(form->WebNormalizeRadio->isChecked());
    EXPECT_EQ(form->WebIntervalSpin->value(), 42);
    EXPECT_FALSE(form->WebStatusCheck->isChecked());
    EXPECT_FALSE(form->PlayMusicCheck->isHidden()) << "the Music list has an item";
    EXPECT_FALSE(form->PlayMusicCheck->isChecked());
    EXPECT_TRUE(form->MouseMoveCheck->isChecked());
    EXPECT_FALSE(form->MousePressCheck->isChecked());
    EXPECT_FALSE(form->KeyboardCheck->isChecked());
    EXPECT_TRUE(form->ShowCursorCheck->isChecked());
    EXPECT_TRUE(form->EscKeyCheck->isChecked());
    // ShowCursor=1 and OnlyEscKeyExit=1 grey the exit conditions; the CursorOrEscape test covers
    // the rule itself.
    EXPECT_FALSE(form->MouseMoveCheck->isEnabled()) << "the enabling rule ran";
}

// One stored interval text, the number the box must show and the text that must stand after OK.
struct IntervalCase {
    const char *stored;
    int shown;
    const char *saved; // the text after OK
};

// Names the case from its stored text and shown number, as in stored_0x1E_shows_30.
void PrintTo(const IntervalCase &interval, std::ostream *out)
{
    *out << "stored_" << interval.stored << "_shows_" << interval.shown;
}

// The settings fixture with an IntervalCase parameter.
class IntervalTest : public ConfigFormTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalTest, ShownWithinTheRangeAndStoredAsShown)
{
    // A text that already reads as the number shown stays as it is written.
    Open(std::string("[Set]\nWebInterval=") + GetParam().stored + "\n");
    EXPECT_EQ(form->WebIntervalSpin->value(), GetParam().shown);
    // OK saves and closes; Key then reads the saved text.
    Click(form->_BtnOK);
    EXPECT_EQ(Key("WebInterval"), GetParam().saved);
    EXPECT_FALSE(form->isVisible());
}

// Out of range is clamped and stored as shown: 0 and -7 become 1, 20000 becomes 10000; texts that
// read as the number shown ("0x1E" as 30, "0010" as 10) keep their spelling, and "abc", read as
// the default 10, stays "abc".
INSTANTIATE_TEST_SUITE_P(Intervals, IntervalTest,
                         ::testing::Values(IntervalCase{"0", 1, "1"}, IntervalCase{"20000", 10000, "10000"},
                                           IntervalCase{"-7", 1, "1"}, IntervalCase{"10000", 10000, "10000"},
                                           IntervalCase{"1", 1, "1"}, IntervalCase{"0x1E", 30, "0x1E"},
                                           IntervalCase{"0010", 10, "0010"}, IntervalCase{"abc", 10, "abc"}));

TEST_F(ConfigFormTest, IntervalBoxEmptiedByTheUserStoresItsLastNumber)
{
    // Enter pulls the box's text back to its last number before OK reads it.
    Open("[Set]\nWebInterval=55\n");
    form->WebIntervalSpin->setFocus();
    QTest::keyClick(form->WebIntervalSpin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->WebIntervalSpin, Qt::Key_Backspace);
    // Proves the box really holds no text before Enter.
    EXPECT_EQ(form->WebIntervalSpin->cleanText().toStdString(), "");
    // Enter both presses the default OK and, as the test's name has it, leaves 55 in the box for
    // OK to store.
    QTest::keyClick(form->WebIntervalSpin, Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Key("WebInterval"), "55");
}

TEST_F(ConfigFormTest, ChoosingTheOtherSequenceStoresIt)
{
    // Both directions, each from its own file, in one test.
    for (const bool random : {true, false}) {
        SCOPED_TRACE(random ? "stored as shuffle" : "stored as normalize");
        Open(std::string("[Set]\nWebRandom=") + (random ? "1" : "0") + "\n");
        EXPECT_EQ(form->WebShuffleRadio->isChecked(), random);
        EXPECT_EQ(form->WebNormalizeRadio->isChecked(), !random);
        // Clicks the radio that is not checked, so the sequence flips.
        Click(random ? static_cast<QAbstractButton *>(form->WebNormalizeRadio) : form->WebShuffleRadio);
        EXPECT_EQ(form->WebShuffleRadio->isChecked(), !random);
        Click(form->_BtnOK);
        // WebRandom=1 is shuffle: choosing normalize stores 0, choosing shuffle stores 1.
        EXPECT_EQ(Key("WebRandom"), random ? "0" : "1");
    }
}

// With no music the switch is hidden and a save keeps the file's PlayMusic; with music a click
// decides what is stored.
TEST_F(ConfigFormTest, MusicSwitchShowsOnlyWithMusic)
{
    // Without music the box is hidden, and OK leaves the setting as it is.
    Open("[Set]\nPlayMusic=0\n[Music]\n");
    // An empty Music section hides the switch, and it shows its default mark, not the file's 0.
    EXPECT_TRUE(form->PlayMusicCheck->isHidden());
    EXPECT_TRUE(form->PlayMusicCheck->isChecked());
    Click(form->_BtnOK);
    EXPECT_EQ(Key("PlayMusic"), "0");
    // The settings record keeps the file's value too, not the hidden box's mark.
    EXPECT_FALSE(SaverSetting.PlayMusic);

    // With music it shows the setting, and a click changes what OK stores.
    Open("[Set]\nPlayMusic=0\n[Music]\nhttp://example.org/a.mp3=1\n");
    EXPECT_FALSE(form->PlayMusicCheck->isHidden());
    EXPECT_FALSE(form->PlayMusicCheck->isChecked());
    // Off to on: OK stores 1.
    Click(form->PlayMusicCheck);
    Click(form->_BtnOK);
    EXPECT_EQ(Key("PlayMusic"), "1");

    Open("[Set]\nPlayMusic=1\n[Music]\nhttp://example.org/a.mp3=1\n");
    // On to off: OK stores 0.
    Click(form->PlayMusicCheck);
    Click(form->_BtnOK);
    EXPECT_EQ(Key("PlayMusic"), "0");
}

// A case name, the settings text, the key checked after OK and the text it must still hold.
struct HiddenCase {
    const char *name;
    const char *settings;
    const char *key;
    const char *kept;
};

void PrintTo(const HiddenCase &hidden, std::ostream *out)
{
    *out << hidden.name;
}

// The settings fixture with a HiddenCase parameter.
class HiddenControlTest : public ConfigFormTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenControlTest, OkLeavesTheKeyOfAHiddenControl)
{
    // What the user cannot see is no choice of theirs, even where the hidden
    // control holds another value than the file.
    const HiddenCase &hidden = GetParam();
    Open(hidden.settings);
    Click(form->_BtnOK);
    EXPECT_FALSE(form->isVisible());
    // The key keeps its text as in the file.
    EXPECT_EQ(Key(hidden.key), hidden.kept);
}

// A Music entry whose file is missing hides the switch as an empty list does; NoUserSetting=1
// hides the interval's page, so 0 and 20000 stay although the box would show 1 and 10000.
INSTANTIATE_TEST_SUITE_P(
    Hidden, HiddenControlTest,
    ::testing::Values(HiddenCase{"MusicSwitchWithoutMusic", "[Set]\nPlayMusic=0\n[Music]\n", "PlayMusic", "0"},
                      HiddenCase{"MusicSwitchWhenNoMusicFileIsThere", "[Set]\nPlayMusic=0\n[Music]\nmissing.mp3=1\n",
                                 "PlayMusic", "0"},
                      HiddenCase{"IntervalOnAPageTheMakerHid", "[Set]\nNoUserSetting=1\nWebInterval=0\n",
                                 "WebInterval", "0"},
                      HiddenCase{"IntervalBeyondTheBoxOnAPageTheMakerHid",
                                 "[Set]\nNoUserSetting=1\nWebInterval=20000\n", "WebInterval", "20000"}),
    [](const auto &info) { return std::string(info.param.name); });

// OK must leave every unchanged key byte for byte, and a single change must touch only its own
// key.
TEST_F(ConfigFormTest, OkKeepsEveryValueTheUserDidNotChangeAsItIsWritten)
{
    // Each of the dialog's keys written in a way of its own, a caption font
    // name and a saver name longer than a read takes (2047 bytes), and the
    // music switch hidden for want of music: OK changes none of their bytes.
    std::string longName;
    // Six bytes a turn until at least 5000: 834 turns, 5004 bytes, well beyond the 2047 a read
    // takes.
    while (longName.size() < 5000)
        longName += "\xE5\xA4\x9C\xE7\xA9\xBA"; // 夜空
    // A key and the exact text written after its equals sign.
    struct Written {
        const char *key;
        std::string text;
    };
    const Written written[] = {
        {"ScrName", longName},
        {"MouseMove", "2"},            // any number but 0 is on
        {"MousePress", "00"},
        {"KeyboardPress", "-1"},
        {"ShowCursor", "0x0"},
        {"OnlyEscKeyExit", "'0'"},     // quotes are dropped
        {"WebRandom", "+0"},
        {"WebOffline", "0001"},
        {"WebHideScrollBar", "yes"},   // no number: the default, on
        {"WebFlatBorder", "\" 1\""},
        {"WebStopPopup", "$0"},
        {"WebInterval", "0012"},
        {"WebShowStatus", "1 ; on"},   // no number either
        {"PlayMusic", "0"},            // its box hidden: no music
    };
    // CRLF line ends throughout, which the save must keep.
    std::string settings = "[Set]\r\n";
    for (const Written &value : written)
        settings += value.key + std::string("=") + value.text + "\r\n";
    // A 5000-byte font name in another section and an empty Music section, which hides the music
    // switch.
    settings += "\r\n[Caption]\r\nFontName=" + std::string(5000, 'F') + "\r\n\r\n[Music]\r\n";

    Open(settings);
    EXPECT_TRUE(form->PlayMusicCheck->isHidden());
    // "0012" reads as 12.
    EXPECT_EQ(form->WebIntervalSpin->value(), 12);
    Click(form->_BtnOK);
    EXPECT_FALSE(form->isVisible());
    const std::string after = ReadFile(settingsPath());
    // Each key's line must still stand whole, CRLF on both sides, spelled as written.
    for (const Written &value : written)
        EXPECT_NE(after.find(std::string("\r\n") + value.key + "=" + value.text + "\r\n"), std::string::npos)
            << value.key << " was rewritten";
    EXPECT_NE(after.find("\r\nFontName=" + std::string(5000, 'F') + "\r\n"), std::string::npos)
        << "FontName was rewritten";
    // Every byte as it was; a save only adds the saved keys the file lacks.
    EXPECT_TRUE(testsupport::WithoutAddedKeys(after, settings) == settings);

    // A change writes its own key and no other.
    Open(after);
    form->WebIntervalSpin->setValue(13);
    Click(form->_BtnOK);
    std::string changed = after;
    // "WebInterval=0012" is 16 characters; it becomes "WebInterval=13" and the rest of the file
    // must match byte for byte.
    changed.replace(changed.find("WebInterval=0012"), 16, "WebInterval=13");
    EXPECT_TRUE(ReadFile(settingsPath()) == changed);
}

// ---- name, author, website and e-mail ------------------------------------------

struct ContactCase {
    // Case name, the Website and ScrEmail keys, and what the two labels must then show.
    const char *name;
    const char *website;
    const char *email;
    const char *websiteText;
    const char *websiteTip;
    // 48 while the website row has something to show; 63, the website row's own top, when it has
    // nothing.
    int authorTop;
    // The author turns into a link only when both a website and an e-mail are given.
    bool authorIsLink;
    // The e-mail's mailto address when the author is a link; otherwise empty.
    const char *authorTip;
};

// Names the case by its name field.
void PrintTo(const ContactCase &contact, std::ostream *out)
{
    *out << contact.name;
}

// The settings fixture with a ContactCase parameter.
class ContactTest : public ConfigFormTest, public ::testing::WithParamInterface<ContactCase> {};

TEST_P(ContactTest, LabelsShowWebsiteAndEmail)
{
    const ContactCase &contact = GetParam();
    Open(std::string("[Set]\nAuthor=Jane Maker\nWebsite=") + contact.website + "\nScrEmail=" + contact.email + "\n");
    EXPECT_EQ(form->AuthorLabel->text().toStdString(), "Jane Maker");
    EXPECT_EQ(form->WebsiteLabel->text().toStdString(), contact.websiteText);
    EXPECT_EQ(form->WebsiteLabel->toolTip().toStdString(), contact.websiteTip);
    EXPECT_EQ(form->AuthorLabel->pos(), QPoint(272, contact.authorTop));
    // IsLink is checked along with every part of the link look: underline, blue, pointing hand.
    EXPECT_EQ(form->IsLink(form->AuthorLabel), contact.authorIsLink);
    EXPECT_EQ(form->AuthorLabel->toolTip().toStdString(), contact.authorTip);
    EXPECT_EQ(form->AuthorLabel->font().underline(), contact.authorIsLink);
    EXPECT_EQ(form->AuthorLabel->palette().color(QPalette::WindowText) == QColor(55, 55, 255), contact.authorIsLink);
    EXPECT_EQ(form->AuthorLabel->cursor().shape() == Qt::PointingHandCursor, contact.authorIsLink);
    // The website label is a link in every case, even when it shows nothing.
    EXPECT_TRUE(form->IsLink(form->WebsiteLabel));
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, ContactTest,
    ::testing::Values(
        ContactCase{"WebsiteWithPrefix", "http://www.example.org/saver", "", "www.example.org/saver",
                    "http://www.example.org/saver", 48, false, ""},
        ContactCase{"PrefixInAnyCase", "HtTp://Example.org", "", "Example.org", "HtTp://Example.org", 48, false, ""},
        ContactCase{"WebsiteWithoutPrefix", "www.example.org", "", "www.example.org", "www.example.org", 48, false, ""},
        ContactCase{"OtherSchemeKeepsItsPrefix", "https://www.example.org", "", "https://www.example.org",
                    "https://www.example.org", 48, false, ""},
        ContactCase{"EmailOnly", "", "jane@example.org", "jane@example.org", "mailto:jane@example.org", 48, false, ""},
        ContactCase{"EmailAndWebsite", "http://www.example.org", "jane@example.org", "www.example.org",
                    "http://www.example.org", 48, true, "mailto:jane@example.org"},
        ContactCase{"Neither", "", "", "", "", 63, false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConfigFormTest, LongWebsiteShowsAtMost100CharactersAfterThePrefix)
{
    // 16 characters of host and slash plus 120, 136 after the prefix.
    const std::string site = "www.example.org/" + std::string(120, 'p');
    Open("[Set]\nWebsite=http://" + site + "\n");
    // The prefix is cut first, then the first 100 characters are shown.
    EXPECT_EQ(form->WebsiteLabel->text().toStdString(), site.substr(0, 100));
    EXPECT_EQ(form->WebsiteLabel->toolTip().toStdString(), "http://" + site);
    // Records the addresses the dialog asks the desktop to open, so the test can check them.
    formstest::LinkRecorder desktop;
    ClickLabel(form->WebsiteLabel);
    // The click opens the whole address, not the shortened text.
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"http://" + site});
}

// ---- what the saver's maker switched off ---------------------------------------

TEST_F(ConfigFormTest, NoUserSettingWithReadmeShowsOnlyTheReadme)
{
    // A readme in the builder's folder makes the readme page show its text.
    WriteFile(builder() + "readme.txt", "Read me first.\r\nThen enjoy.");
    Open("[Set]\nNoUserSetting=1\nWebInterval=33\n");
    // Only the readme tab shows, and it is the current page.
    EXPECT_FALSE(form->PageControl1->isTabVisible(0));
    EXPECT_FALSE(form->PageControl1->isTabVisible(1));
    EXPECT_TRUE(form->PageControl1->isTabVisible(2));
    EXPECT_EQ(form->PageControl1->currentIndex(), 2);
    EXPECT_TRUE(form->memo1->isVisible());
    // CRLF in the file shows as a single line break.
    EXPECT_EQ(form->memo1->toPlainText().toStdString(), "Read me first.\nThen enjoy.");

    // OK writes the settings back unchanged.
    Click(form->_BtnOK);
    // OK writes the settings back as they were, and MousePress, absent from the file, is stored
    // with its default 1.
    EXPECT_EQ(Key("WebInterval"), "33");
    EXPECT_EQ(Key("NoUserSetting"), "1");
    EXPECT_EQ(Key("MousePress"), "1");
}

TEST_F(ConfigFormTest, NoUserSettingWithoutReadmeShowsNoTabButTheEmptyReadmePage)
{
    // With no readme there is no tab to show at all.
    Open("[Set]\nNoUserSetting=1\n");
    for (int page = 0; page < 3; ++page)
        EXPECT_FALSE(form->PageControl1->isTabVisible(page)) << "tab " << page;
    // The readme page is still the current one, so an empty page shows rather than a hidden
    // settings page.
    EXPECT_EQ(form->PageControl1->currentIndex(), 2);
    EXPECT_TRUE(form->TabSheet2->isVisible());
    EXPECT_TRUE(form->memo1->isVisible());
    EXPECT_FALSE(form->TabSheet1->isVisible());
    EXPECT_TRUE(form->memo1->toPlainText().isEmpty());
}

TEST_F(ConfigFormTest, ReadmeInChineseShows)
{
    // GB2312 bytes, as the builder's Chinese readme files are written.
    WriteFile(builder() + "readme.txt", QByteArray::fromHex("c4e3bac3a3accac0bde7").toStdString());
    Open("");
    EXPECT_EQ(form->memo1->toPlainText().toStdString(), "你好，世界");
    EXPECT_TRUE(form->PageControl1->isTabVisible(2));
    // The readme tab joins the others, and the first page stays current.
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
}

TEST_F(ConfigFormTest, TextsInTheBuildersCodePageShowAndAreSavedAsTheyWere)
{
    // The builder writes its texts in the Windows code page, GBK for its
    // Chinese users; a text that is valid UTF-8 is UTF-8. Each text is
    // decoded by itself, and OK writes back the very bytes it read.
    const std::string name = QByteArray::fromHex("d2b9bfd5d6aeb8e8").toStdString();      // 夜空之歌
    const std::string author = QByteArray::fromHex("d0c7bfd5b9a4d7f7cad2").toStdString(); // 星空工作室
    const std::string email = "night@example.org";
    // Name and author arrive as code-page bytes, the website as UTF-8, all in one file.
    Open("[Set]\r\nScrName=" + name + "\r\nAuthor=" + author + "\r\nWebsite=www.example.org/夜空\r\nScrEmail="
         + email + "\r\n");
    EXPECT_EQ(form->title_label->text().toStdString(), "夜空之歌");
    // The window title ends with the decoded name.
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" - 夜空之歌"))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->AuthorLabel->text().toStdString(), "星空工作室");
    EXPECT_EQ(form->WebsiteLabel->text().toStdString(), "www.example.org/夜空");

    Click(form->_BtnOK);
    EXPECT_FALSE(form->isVisible());
    // The very bytes that were read, not a re-encoding of the shown text.
    EXPECT_EQ(Key("ScrName"), name);
    EXPECT_EQ(Key("Author"), author);
    EXPECT_EQ(Key("Website"), "www.example.org/夜空");
}

TEST_F(ConfigFormTest, HideVantixTextHidesTheMakersTextsOnly)
{
    // HideVantixText=1 hides the three texts that speak of the maker, not the saver's own name,
    // author and website.
    Open("[Set]\nHideVantixText=1\nScrName=Night Sky\nAuthor=Jane Maker\nWebsite=www.example.org\n");
    EXPECT_TRUE(form->CaptionLabel->isHidden());
    EXPECT_TRUE(form->_TextVantix->isHidden());
    EXPECT_TRUE(form->_TextWebsite->isHidden());
    EXPECT_TRUE(form->title_label->isVisible());
    EXPECT_TRUE(form->AuthorLabel->isVisible());
    EXPECT_TRUE(form->WebsiteLabel->isVisible());
    EXPECT_EQ(form->title_label->text().toStdString(), "Night Sky");
}

// ---- the exit conditions --------------------------------------------------------

TEST_F(ConfigFormTest, CursorOrEscapeGreysTheExitConditionsAndKeepsTheirMarks)
{
    // MouseMove on, MousePress off, KeyboardPress on: the marks that must survive greying.
    Open("[Set]\nMouseMove=1\nMousePress=0\nKeyboardPress=1\n");
    // The exit page is made current so the clicks land on shown boxes.
    form->PageControl1->setCurrentIndex(1);
    // True when the three exit conditions are greyed; it also checks that all three share one
    // state.
    const auto greyed = [&] {
        const bool move = form->MouseMoveCheck->isEnabled();
        EXPECT_EQ(form->MousePressCheck->isEnabled(), move);
        EXPECT_EQ(form->KeyboardCheck->isEnabled(), move);
        return !move;
    };
    // The three marks in order, compared before and after greying.
    const auto marks = [&] {
        return std::vector<bool>{form->MouseMoveCheck->isChecked(), form->MousePressCheck->isChecked(),
                                 form->KeyboardCheck->isChecked()};
    };
    const std::vector<bool> before = marks();
    EXPECT_FALSE(greyed());

    // Each of the two boxes alone greys them; only both off frees them.
    Click(form->ShowCursorCheck);
    EXPECT_TRUE(greyed());
    Click(form->EscKeyCheck);
    EXPECT_TRUE(greyed());
    // EscKeyCheck is still on, so they stay greyed.
    Click(form->ShowCursorCheck);
    EXPECT_TRUE(greyed());
    EXPECT_EQ(marks(), before);
    // Both boxes off again: the conditions are free.
    Click(form->EscKeyCheck);
    EXPECT_FALSE(greyed());

    // A click on a greyed box changes nothing; OK stores greyed marks as they stand.
    Click(form->MousePressCheck);
    EXPECT_TRUE(form->MousePressCheck->isChecked());
    Click(form->EscKeyCheck);
    EXPECT_TRUE(greyed());
    // Greyed, so this click leaves MouseMove checked.
    Click(form->MouseMoveCheck);
    EXPECT_TRUE(form->MouseMoveCheck->isChecked());
    // The greyed marks are stored as they stand, with OnlyEscKeyExit on and ShowCursor off.
    Click(form->_BtnOK);
    EXPECT_EQ(Key("MouseMove"), "1");
    EXPECT_EQ(Key("MousePress"), "1");
    EXPECT_EQ(Key("KeyboardPress"), "1");
    EXPECT_EQ(Key("OnlyEscKeyExit"), "1");
    EXPECT_EQ(Key("ShowCursor"), "0");
}

// ---- OK, Cancel and a failed save ----------------------------------------------

const std::string kRichSettings =
    "; written by the builder\r\n"
    "[Set]\r\n"
    "ScrName=Night Sky\r\n"
    "WebInterval=12\r\n"
    "Author=Jane Maker\r\n"
    "CustomKey=kept\r\n"
    "\r\n"
    "[Music]\r\n"
    "evening.mp3=1\r\n"
    "  http://example.org/radio**1.mp3 = 0\r\n"
    "\r\n"
    "[Web]\r\n"
    "http://example.org/?a**b=1\r\n"
    "clock.html=1\r\n"
    "\r\n"
    "[Picture]\r\n"
    "odd line without equals\r\n"
    "Speed = 3 ; comment\r\n";

// Only the dialog's keys change; shown texts, foreign keys and every other section stay.
TEST_F(ConfigFormTest, OkStoresTheControlsAndLeavesEverythingElse)
{
    Open(kRichSettings);
    Click(form->WebOfflineCheck);
    Click(form->WebHideScrollBarCheck);
    Click(form->WebNormalizeRadio);
    form->WebIntervalSpin->setValue(75);
    Click(form->WebStatusCheck);
    // The exit conditions sit on the second page, which is made current first.
    form->PageControl1->setCurrentIndex(1);
    Click(form->MouseMoveCheck);
    Click(form->KeyboardCheck);
    Click(form->_BtnOK);
    EXPECT_FALSE(form->isVisible());

    const std::string after = ReadFile(settingsPath());
    EXPECT_EQ(Key("WebOffline"), "1");
    EXPECT_EQ(Key("WebHideScrollBar"), "0");
    // Unclicked keys absent from the file are stored with their shown defaults.
    EXPECT_EQ(Key("WebFlatBorder"), "1");
    EXPECT_EQ(Key("WebStopPopup"), "1");
    EXPECT_EQ(Key("WebRandom"), "0");
    EXPECT_EQ(Key("WebInterval"), "75");
    EXPECT_EQ(Key("WebShowStatus"), "0");
    EXPECT_EQ(Key("MouseMove"), "1");
    EXPECT_EQ(Key("MousePress"), "1");
    EXPECT_EQ(Key("KeyboardPress"), "0");
    EXPECT_EQ(Key("ShowCursor"), "0");
    EXPECT_EQ(Key("OnlyEscKeyExit"), "0");
    // The record holds what was stored.
    EXPECT_EQ(SaverSetting.WebInterval, 75);
    EXPECT_FALSE(SaverSetting.KeyboardPress);
    // What the dialog only shows stays as it was, and keys it never writes are not added.
    EXPECT_EQ(Key("ScrName"), "Night Sky");
    EXPECT_EQ(Key("Author"), "Jane Maker");
    // The dialog only shows Website and ScrEmail, so OK does not add them.
    EXPECT_EQ(Key("Website"), "<absent>");
    EXPECT_EQ(Key("ScrEmail"), "<absent>");
    EXPECT_EQ(Key("CustomKey"), "kept");
    // The content sections and the section of another saver kind, byte for
    // byte (a section the save adds comes after them).
    const std::string tail = kRichSettings.substr(kRichSettings.find("\r\n[Music]"));
    EXPECT_NE(after.find(tail), std::string::npos) << after;
    // rfind at position 0 checks that the saved file starts with these bytes.
    EXPECT_EQ(after.rfind("; written by the builder\r\n[Set]\r\nScrName=Night Sky\r\n", 0), 0u);
}

TEST_F(ConfigFormTest, EnterPressesOk)
{
    // Enter in the spin box presses OK, storing the box's new value.
    Open("[Set]\nWebInterval=12\n");
    form->WebIntervalSpin->setValue(13);
    QTest::keyClick(form->WebIntervalSpin, Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Key("WebInterval"), "13");
}

TEST_F(ConfigFormTest, CancelAndEscapeLeaveTheFileUntouched)
{
    // The same round once with Cancel and once with Escape.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        Open(kRichSettings);
        // Inode and modification time are taken before any change.
        struct stat before = {};
        ASSERT_EQ(stat(settingsPath().c_str(), &before), 0);
        Click(form->WebOfflineCheck);
        form->WebIntervalSpin->setValue(99);
        form->PageControl1->setCurrentIndex(1);
        Click(form->EscKeyCheck);
        // Escape sent to a check box reaches the dialog as a cancel.
        if (escape)
            QTest::keyClick(form->EscKeyCheck, Qt::Key_Escape);
        else
            Click(form->Button1);
        EXPECT_FALSE(form->isVisible());
        struct stat after = {};
        ASSERT_EQ(stat(settingsPath().c_str(), &after), 0);
        // Same text, same inode, same time: the file was neither rewritten nor replaced.
        EXPECT_EQ(ReadFile(settingsPath()), kRichSettings);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        // Nothing was stored in the record either.
        EXPECT_EQ(SaverSetting.WebInterval, 12);
        EXPECT_FALSE(SaverSetting.WebOffline);
    }
}

// A save that cannot write shows a message and leaves the dialog open with the user's choices.
TEST_F(ConfigFormTest, FailedSaveSaysWhyAndKeepsTheChoices)
{
    Open(kRichSettings);
    Click(form->WebOfflineCheck);
    form->WebIntervalSpin->setValue(77);

    // The settings file's place has become a folder: nothing can be written there.
    std::filesystem::remove(settingsPath());
    // With a folder at the settings path, writing there fails.
    std::filesystem::create_directories(settingsPath());
    {
        // Catches the message box the failed save raises, with its text and title.
        formstest::MessageBoxAnswer answer;
        Click(form->_BtnOK);
        ASSERT_TRUE(answer.seen) << "no message";
        EXPECT_NE(answer.text.toStdString().find(settingsPath()), std::string::npos) << answer.text.toStdString();
        // The message carries the path and the system's error text for a folder.
        EXPECT_NE(answer.text.toStdString().find("Is a directory"), std::string::npos) << answer.text.toStdString();
        // The message box's title matches the window's title.
        EXPECT_EQ(answer.title.toStdString(), "Web Saver Setting - Night Sky");
    }
    EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
    EXPECT_TRUE(form->WebOfflineCheck->isChecked());
    EXPECT_EQ(form->WebIntervalSpin->value(), 77);

    // Once the place is free again, OK saves and closes.
    std::filesystem::remove(settingsPath());
    Click(form->_BtnOK);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Key("WebOffline"), "1");
    EXPECT_EQ(Key("WebInterval"), "77");
}

// ---- links and the window drag ----------------------------------------------------

struct LinkCase {
    // Case name, the Website and ScrEmail keys, the label clicked and the address expected.
    const char *name;
    const char *website;
    const char *email;
    const char *label;  // the label clicked
    const char *opened; // what the desktop is asked to open; empty for nothing
};

// Names the case by its name field.
void PrintTo(const LinkCase &link, std::ostream *out)
{
    *out << link.name;
}

// The settings fixture with a LinkCase parameter.
class LinkTest : public ConfigFormTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, ClickOpensOnlySafeAddresses)
{
    const LinkCase &link = GetParam();
    // Created before Open so it catches any open request the dialog makes.
    formstest::LinkRecorder desktop;
    Open(std::string("[Set]\nAuthor=Jane Maker\nWebsite=") + link.website + "\nScrEmail=" + link.email + "\n");
    auto *label = form->findChild<QLabel *>(QLatin1String(link.label));
    ASSERT_NE(label, nullptr);
    ClickLabel(label);
    // An empty opened means the click must ask the desktop for nothing.
    const std::vector<std::string> expected =
        *link.opened ? std::vector<std::string>{link.opened} : std::vector<std::string>{};
    EXPECT_EQ(desktop.opened, expected);
    // A link click leaves the dialog open.
    EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    ::testing::Values(
        LinkCase{"WebsiteWithoutScheme", "www.example.org/saver", "", "WebsiteLabel", "http://www.example.org/saver"},
        LinkCase{"WebsiteWithPrefix", "http://www.example.org/", "", "WebsiteLabel", "http://www.example.org/"},
        LinkCase{"SecureWebsite", "https://www.example.org/a?b=1", "", "WebsiteLabel",
                 "https://www.example.org/a?b=1"},
        LinkCase{"EmailOnWebsiteRow", "", "jane@example.org", "WebsiteLabel", "mailto:jane@example.org"},
        LinkCase{"EmailOnAuthor", "www.example.org", "jane@example.org", "AuthorLabel", "mailto:jane@example.org"},
        LinkCase{"WebsiteBesideEmail", "www.example.org", "jane@example.org", "WebsiteLabel",
                 "http://www.example.org"},
        LinkCase{"AuthorWithoutEmailIsNoLink", "www.example.org", "", "AuthorLabel", ""},
        LinkCase{"MakersSiteNotConfigured", "", "", "_TextWebsite", ""},
        LinkCase{"Program", "/usr/bin/xterm", "", "WebsiteLabel", ""},
        LinkCase{"FileAddress", "file:///etc/passwd", "", "WebsiteLabel", ""},
        LinkCase{"Script", "javascript:alert(1)", "", "WebsiteLabel", ""},
        LinkCase{"WindowsProgram", "C:\\Windows\\calc.exe", "", "WebsiteLabel", ""},
        LinkCase{"OtherScheme", "ftp://ftp.example.org/", "", "WebsiteLabel", ""},
        LinkCase{"EmptyWebsite", "", "", "WebsiteLabel", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The settings fixture with the shared maker site cases as its parameter.
class MakerSiteTest : public ConfigFormTest, public ::testing::WithParamInterface<formstest::MakerSiteCase> {};

TEST_P(MakerSiteTest, PoweredByLinksOnlyToTheConfiguredSite)
{
    const formstest::MakerSiteCase &maker = GetParam();
    // Set before Open, which builds the dialog that reads it.
    SetMakerSite(maker.site);
    formstest::LinkRecorder desktop;
    Open("[Set]\nAuthor=Jane Maker\n");
    // An empty opened in the case means the maker's text is no link.
    const bool link = *maker.opened != 0;
    // The text shown follows the site set above and stays sized to it.
    EXPECT_EQ(form->_TextWebsite->text().toStdString(), maker.shown);
    EXPECT_EQ(form->_TextWebsite->size(), form->_TextWebsite->sizeHint());
    EXPECT_EQ(form->_TextWebsite->font().underline(), link);
    EXPECT_EQ(form->_TextWebsite->cursor().shape() == Qt::PointingHandCursor, link);
    // The tooltip is the address that opens, or empty when none does.
    EXPECT_EQ(form->_TextWebsite->toolTip().toStdString(), maker.opened);
    EXPECT_EQ(form->IsLink(form->_TextWebsite), link);
    ClickLabel(form->_TextWebsite);
    const std::vector<std::string> expected = link ? std::vector<std::string>{maker.opened} : std::vector<std::string>{};
    EXPECT_EQ(desktop.opened, expected);
}

// Each case is named by MakerSiteCaseName.
INSTANTIATE_TEST_SUITE_P(Sites, MakerSiteTest, ::testing::ValuesIn(formstest::kMakerSiteCases),
                         formstest::MakerSiteCaseName);

TEST_F(ConfigFormTest, OnlyALeftClickOpensALink)
{
    formstest::LinkRecorder desktop;
    Open("[Set]\nWebsite=www.example.org\n");
    // Right and middle clicks open nothing.
    ClickLabel(form->WebsiteLabel, Qt::RightButton);
    ClickLabel(form->WebsiteLabel, Qt::MiddleButton);
    EXPECT_TRUE(desktop.opened.empty());
    // Pressed on the label and released elsewhere: no click.
    QTest::mousePress(form->WebsiteLabel, Qt::LeftButton, Qt::NoModifier, QPoint(270, 6));
    QTest::mouseRelease(form->WebsiteLabel, Qt::LeftButton, Qt::NoModifier, QPoint(270, 40));
    EXPECT_TRUE(desktop.opened.empty());
    ClickLabel(form->WebsiteLabel);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"http://www.example.org"});
}

TEST_F(ConfigFormTest, DraggingThePictureMovesTheWindow)
{
    Open("[Set]\nScrName=Night Sky\n");
    const QPoint start = form->pos();
    // A free part of the picture: the strip down the left edge.
    QTest::mousePress(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 200));
    // 50 right and 30 down from the press point, so the window moves by (50, 30).
    QTest::mouseMove(form->Image1, QPoint(60, 230));
    EXPECT_EQ(form->pos(), start + QPoint(50, 30));
    // The pointer stays over the same point of the picture as the window follows.
    QTest::mouseMove(form->Image1, QPoint(5, 195));
    EXPECT_EQ(form->pos(), start + QPoint(45, 25));
    QTest::mouseRelease(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(5, 195));
    // A move with no button held after the release must not move the window.
    QMouseEvent freeMove(QEvent::MouseMove, QPointF(100, 100), form->Image1->mapToGlobal(QPointF(100, 100)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->Image1, &freeMove);
    EXPECT_EQ(form->pos(), start + QPoint(45, 25)) << "released: no more moving";

    // Any button starts a drag.
    QTest::mousePress(form->Image1, Qt::RightButton, Qt::NoModifier, QPoint(10, 200));
    QTest::mouseMove(form->Image1, QPoint(20, 200));
    QTest::mouseRelease(form->Image1, Qt::RightButton, Qt::NoModifier, QPoint(20, 200));
    EXPECT_EQ(form->pos(), start + QPoint(55, 25));

    // A press on a label does not.
    const QPoint before = form->pos();
    // Pressed on a label, the same drag leaves the window where it was.
    QTest::mousePress(form->title_label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseMove(form->title_label, QPoint(50, 40));
    QTest::mouseRelease(form->title_label, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    EXPECT_EQ(form->pos(), before);
}

} // namespace
