/*
 * Builds and runs the saver's settings dialog: a borderless window whose background picture acts
 * as the drag handle, with three tab pages, a caption area and "Powered by" links. The constructor
 * only lays out the controls. A non-spontaneous show centres the window and runs FormShow, which
 * fills the controls from SaverSetting and hides what the settings do not offer. OK copies back
 * only the controls that Offers reports visible, passes the keys of the rest to SaveSettings, and
 * closes only when the save succeeds. One event filter serves two jobs: mouse events on Image1
 * drive the file-wide drag state, and left clicks on labels registered in m_links open their
 * tooltip.
 */
#include "WebConfigFormP.h"

#include "BuilderText.h"
#include "ConfigBackground.h"
#include "FlatStyle.h"
#include "FormFonts.h"
#include "MakerSite.h"
#include "ReadmeText.h"

#include "core/BrixScreensaverClass.h"
#include "desktop/LinkOpener.h"
#include "util/PathUtils.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace forms {

TShape::TShape(QWidget *parent) : QWidget(parent) {}

// Draws only the outline. The rectangle is shrunk by one pixel on the right and bottom so those
// edges fall inside the widget: a 396 x 51 shape draws from 0,0 to 395,50.
void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(PenColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace forms

namespace {

using forms::ComicFont;
using forms::SansFont;

// The window drag: one state for the process, not one per window. The point
// is where the button went down, in picture coordinates, which are window
// coordinates since the picture lies at 0, 0 of a window without border.
bool Dragging = false;
// Set on every press on the picture and read by every move while Dragging is true; the release
// only clears Dragging.
int DragX = 0;
int DragY = 0;

// kLinkColor goes to WebsiteLabel and, when both an email and a website exist, is copied from it
// to AuthorLabel in FormShow.
const QColor kLinkColor(55, 55, 255);
const QColor kPoweredByColor(128, 128, 128);
const QColor kShapeColor(64, 128, 128);

QFont LinkFont()
{
    QFont font = SansFont(12);
    font.setUnderline(true);
    return font;
}

// Sets both WindowText and Text, so the colour holds whichever role the style paints label text
// with. FormShow reads WindowText back to copy a link's colour.
void SetTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The settings hold the builder's bytes; they are decoded only for showing.
QString Text(const std::string &text)
{
    return forms::BuilderText(text);
}

// A label sized to its text.
QLabel *AutoLabel(QWidget *parent, int left, int top, const QString &text)
{
    // Plain text, so builder strings holding "<" or "&" are shown as they stand. The size is fixed
    // by adjustSize here, so a label created with empty text stays empty-sized until its caller
    // sets text and calls adjustSize again, as done for title_label and _TextWebsite.
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A label of fixed size whose text stands at its right edge.
QLabel *RightLabel(QWidget *parent, const QRect &place)
{
    // Its geometry is fixed, so a long text is clipped rather than growing the label. AuthorLabel
    // and WebsiteLabel both end at x 416, which keeps their texts flush with each other.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

// Control must take a text and a parent in its constructor. The flat style is shared; setStyle
// does not give the control ownership of it.
template <typename Control>
Control *FlatControl(QWidget *parent, const QString &text, const QRect &place)
{
    auto *control = new Control(text, parent);
    control->setGeometry(place);
    control->setStyle(forms::TFlatStyle::Shared());
    return control;
}

} // namespace

TDistributeConfigForm::TDistributeConfigForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DistributeConfigForm"));
    // Frameless, so there is no system title bar; the window moves only through the drag on
    // Image1.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Web Saver Setting"));
    setFixedSize(forms::kConfigBackgroundWidth, forms::kConfigBackgroundHeight);
    setFont(SansFont(11));
    // The window colour becomes the button colour before the background is drawn, because
    // DrawConfigBackground below reads palette's Window colour.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(forms::DrawConfigBackground(palette().color(QPalette::Window)));
    Image1->setGeometry(0, 0, forms::kConfigBackgroundWidth, forms::kConfigBackgroundHeight);
    // Sends the picture's mouse events to eventFilter, which turns them into the window drag.
    Image1->installEventFilter(this);

    CaptionLabel = AutoLabel(this, 44, 8, QStringLiteral("Vantix Web Screensaver Properties"));

    Shape1 = new forms::TShape(this);
    Shape1->setGeometry(30, 33, 396, 51);
    Shape1->PenColor = kShapeColor;

    // Stays empty until FormShow sets the saver's name and resizes it.
    title_label = AutoLabel(this, 40, 36, QString());
    title_label->setFont(ComicFont(19));

    AuthorLabel = RightLabel(this, QRect(272, 48, 144, 13));

    WebsiteLabel = RightLabel(this, QRect(140, 63, 276, 13));
    WebsiteLabel->setFont(LinkFont());
    SetTextColor(WebsiteLabel, kLinkColor);
    WebsiteLabel->setCursor(Qt::PointingHandCursor);
    // WebsiteLabel is a link from the start; FormShow gives it its tooltip, which is what a click
    // opens.
    MakeLink(WebsiteLabel);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(29, 95, 397, 201);

    // Page "Options".
    TabSheet1 = new QWidget();
    PageControl1->addTab(TabSheet1, QStringLiteral("Options"));
    FlatGroupBox16 = FlatControl<QGroupBox>(TabSheet1, QStringLiteral("Page Actions"), QRect(14, 11, 241, 86));
    WebOfflineCheck = FlatControl<QCheckBox>(FlatGroupBox16, QStringLiteral("Force Offline"), QRect(16, 27, 133, 17));
    WebHideScrollBarCheck =
        FlatControl<QCheckBox>(FlatGroupBox16, QStringLiteral("Hide Scrollbar"), QRect(16, 54, 133, 17));
    WebFlatBorderCheck = FlatControl<QCheckBox>(FlatGroupBox16, QStringLiteral("Flat Border"), QRect(116, 26, 99, 17));
    WebStopPopupCheck =
        FlatControl<QCheckBox>(FlatGroupBox16, QStringLiteral("Stop Popup Window"), QRect(116, 53, 121, 17));
    FlatGroupBox17 = FlatControl<QGroupBox>(TabSheet1, QStringLiteral("Display Sequence"), QRect(268, 11, 107, 86));
    WebNormalizeRadio = FlatControl<QRadioButton>(FlatGroupBox17, QStringLiteral("Normalize"), QRect(17, 26, 73, 17));
    WebShuffleRadio = FlatControl<QRadioButton>(FlatGroupBox17, QStringLiteral("Shuffle"), QRect(17, 50, 57, 17));
    Label21 = AutoLabel(TabSheet1, 177, 113, QStringLiteral("Page Display Interval (secs):"));
    WebIntervalSpin = new QSpinBox(TabSheet1);
    WebIntervalSpin->setGeometry(319, 111, 53, 20);
    // setValue clamps any stored interval into this range. OK, however, reads the edit's text and
    // not value().
    WebIntervalSpin->setRange(1, 10000);
    WebIntervalSpin->setStyle(forms::TFlatStyle::Shared());
    // The edit area takes the button colour rather than the usual base colour.
    QPalette spinFace = WebIntervalSpin->palette();
    spinFace.setColor(QPalette::Base, spinFace.color(QPalette::Button));
    WebIntervalSpin->setPalette(spinFace);
    WebStatusCheck =
        FlatControl<QCheckBox>(TabSheet1, QStringLiteral("Show Explorer Status Bar"), QRect(22, 111, 145, 17));
    // Wider where the desktop's font needs it, up to the label beside it.
    WebStatusCheck->resize(std::clamp(WebStatusCheck->sizeHint().width(), 145, Label21->x() - 2 - 22), 17);
    PlayMusicCheck = FlatControl<QCheckBox>(TabSheet1, QStringLiteral("Play background music"), QRect(22, 131, 149, 17));
    // Hidden without music, with this state; OK then leaves the setting alone.
    PlayMusicCheck->setChecked(true);

    // Page "Exit Conditions".
    TabSheet4 = new QWidget();
    PageControl1->addTab(TabSheet4, QStringLiteral("Exit Conditions"));
    FlatGroupBox6 = FlatControl<QGroupBox>(TabSheet4, QStringLiteral("Saver Exit Conditions"), QRect(18, 11, 255, 96));
    MouseMoveCheck = FlatControl<QCheckBox>(FlatGroupBox6, QStringLiteral("Mouse Move Event"), QRect(20, 21, 181, 17));
    MousePressCheck =
        FlatControl<QCheckBox>(FlatGroupBox6, QStringLiteral("Mouse Button Press"), QRect(20, 45, 173, 17));
    KeyboardCheck =
        FlatControl<QCheckBox>(FlatGroupBox6, QStringLiteral("Keyboard Button Press"), QRect(20, 69, 173, 17));
    ShowCursorCheck = FlatControl<QCheckBox>(TabSheet4, QStringLiteral("Show mouse cursor && Ignore mouse events"),
                                             QRect(30, 115, 257, 17));
    EscKeyCheck =
        FlatControl<QCheckBox>(TabSheet4, QStringLiteral("Exit only when press ESC key "), QRect(30, 136, 257, 17));

    // Page "Readme": the text as plain text, editable, never stored.
    TabSheet2 = new QWidget();
    PageControl1->addTab(TabSheet2, QStringLiteral("Readme"));
    memo1 = new QTextEdit(TabSheet2);
    memo1->setAcceptRichText(false);
    memo1->setTabChangesFocus(true);
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setFont(SansFont(11));
    QPalette memoFace = memo1->palette();
    memoFace.setColor(QPalette::Base, TabSheet2->palette().color(QPalette::Window));
    memo1->setPalette(memoFace);
    auto *readmeLayout = new QVBoxLayout(TabSheet2);
    readmeLayout->setContentsMargins(0, 0, 0, 0);
    readmeLayout->addWidget(memo1);

    _TextVantix = AutoLabel(this, 33, 308, QStringLiteral("- Powered by"));
    _TextVantix->setAutoFillBackground(true);
    SetTextColor(_TextVantix, kPoweredByColor);

    // A link only when the builder's configuration names the maker's site.
    const forms::MakerSiteLink maker = forms::MakerSiteFrom(MakerSite);
    // After "- Powered by" and a space, however wide the font draws it.
    const int space = _TextVantix->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // Puts the maker's name one space after "- Powered by", but never left of x 98. For example, a
    // label at x 33 that is 60 wide with a 3-pixel space gives 96, so 98 is used.
    const int makerLeft = std::max(98, _TextVantix->x() + _TextVantix->width() + space);
    _TextWebsite = AutoLabel(this, makerLeft, 308, QString());
    QFont makerFont = SansFont(12);
    // Underlined only when there is an address to open.
    makerFont.setUnderline(!maker.address.empty());
    _TextWebsite->setFont(makerFont);
    _TextWebsite->setText(QString::fromStdString(maker.name));
    // Resized only after the font and text are set, so the width fits the 12-point text.
    _TextWebsite->adjustSize();
    SetTextColor(_TextWebsite, kPoweredByColor);
    // Without an address the label gets no tooltip and no link entry, so a click on it opens
    // nothing.
    if (!maker.address.empty()) {
        _TextWebsite->setToolTip(QString::fromStdString(maker.address));
        _TextWebsite->setCursor(Qt::PointingHandCursor);
        MakeLink(_TextWebsite);
    }

    // Created last, so that the focus passes from the page control (and
    // the controls of its page) to OK and then to Cancel.
    _BtnOK = new QPushButton(QStringLiteral("&OK"), this);
    _BtnOK->setGeometry(265, 305, 73, 25);
    // The default button, so Enter reaches OK through QDialog's key handling.
    _BtnOK->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button1->setGeometry(349, 305, 73, 25);

    // Any of the five toggles reruns the enabling rule, including toggles caused by setChecked in
    // FormShow.
    for (QCheckBox *exitCheck : {MouseMoveCheck, MousePressCheck, KeyboardCheck, ShowCursorCheck, EscKeyCheck})
        connect(exitCheck, &QCheckBox::toggled, this, &TDistributeConfigForm::ShowCursorCheckClick);
    connect(_BtnOK, &QPushButton::clicked, this, &TDistributeConfigForm::_BtnOKClick);
    connect(Button1, &QPushButton::clicked, this, &TDistributeConfigForm::Button1Click);

    // Pairs each member with its object name. A new control needs its own row here to be found by
    // name.
    const std::pair<QObject *, const char *> names[] = {
        {CaptionLabel, "CaptionLabel"},
        {Shape1, "Shape1"},
        {title_label, "title_label"},
        {AuthorLabel, "AuthorLabel"},
        {WebsiteLabel, "WebsiteLabel"},
        {PageControl1, "PageControl1"},
        {TabSheet1, "TabSheet1"},
        {FlatGroupBox16, "FlatGroupBox16"},
        {WebOfflineCheck, "WebOfflineCheck"},
        {WebHideScrollBarCheck, "WebHideScrollBarCheck"},
        {WebFlatBorderCheck, "WebFlatBorderCheck"},
        {WebStopPopupCheck, "WebStopPopupCheck"},
        {FlatGroupBox17, "FlatGroupBox17"},
        {WebNormalizeRadio, "WebNormalizeRadio"},
        {WebShuffleRadio, "WebShuffleRadio"},
        {Label21, "Label21"},
        {WebIntervalSpin, "WebIntervalSpin"},
        {WebStatusCheck, "WebStatusCheck"},
        {PlayMusicCheck, "PlayMusicCheck"},
        {TabSheet4, "TabSheet4"},
        {FlatGroupBox6, "FlatGroupBox6"},
        {MouseMoveCheck, "MouseMoveCheck"},
        {MousePressCheck, "MousePressCheck"},
        {KeyboardCheck, "KeyboardCheck"},
        {ShowCursorCheck, "ShowCursorCheck"},
        {EscKeyCheck, "EscKeyCheck"},
        {TabSheet2, "TabSheet2"},
        {memo1, "memo1"},
        {_TextVantix, "_TextVantix"},
        {_TextWebsite, "_TextWebsite"},
        {_BtnOK, "_BtnOK"},
        {Button1, "Button1"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));
}

// A label already listed is skipped, so the event filter is installed once even though FormShow
// may call this for AuthorLabel on every show.
void TDistributeConfigForm::MakeLink(QLabel *label)
{
    if (m_links.contains(label))
        return;
    m_links.append(label);
    label->installEventFilter(this);
}

bool TDistributeConfigForm::IsLink(const QLabel *label) const
{
    // The const_cast only lets the pointer be compared with the list; nothing is changed through
    // it.
    return m_links.contains(const_cast<QLabel *>(label));
}

// Spontaneous shows, such as the window system restoring the window, skip the refill, so the
// position and any unsaved edits are kept.
void TDistributeConfigForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        CenterOnDesktop();
        FormShow();
    }
}

void TDistributeConfigForm::CenterOnDesktop()
{
    // With no primary screen, the window stays where it is.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->geometry();
    // Centres on the whole screen geometry, not the available area. For example, a 442 x 342
    // window on a 1920 x 1080 screen at 0,0 goes to 739, 369.
    move(desktop.x() + (desktop.width() - width()) / 2, desktop.y() + (desktop.height() - height()) / 2);
}

void TDistributeConfigForm::FormShow()
{
    const TSaverSetting &setting = SaverSetting;

    PageControl1->setCurrentIndex(0);                                             // 1
    AuthorLabel->setText(Text(setting.Author));                                   // 2
    WebsiteLabel->setText(Text(setting.Website));                                 // 3
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + Text(setting.ScrName)); // 4
    title_label->setText(Text(setting.ScrName));                                  // 5
    title_label->adjustSize();
    // With no readme found, memo1 keeps whatever text it already had.
    const std::string readme = forms::FindReadme(BuilderFolder); // 6
    if (!readme.empty())
        memo1->setPlainText(forms::LoadReadme(readme));
    WebShuffleRadio->setChecked(setting.WebRandom); // 7
    WebNormalizeRadio->setChecked(!setting.WebRandom);
    WebOfflineCheck->setChecked(setting.WebOffline); // 8
    WebHideScrollBarCheck->setChecked(setting.WebHideScrollBar);
    WebFlatBorderCheck->setChecked(setting.WebFlatBorder);
    WebStopPopupCheck->setChecked(setting.WebStopPopup);
    WebIntervalSpin->setValue(setting.WebInterval); // 9: clamped into 1 to 10000
    WebStatusCheck->setChecked(setting.WebShowStatus); // 10
    PlayMusicCheck->setVisible(!setting.MusicItems.empty()); // 11
    // isHidden reads the flag just set, whatever the parent's visibility. When hidden, the box
    // keeps the state set in the constructor, and Offers stops OK from storing it.
    if (!PlayMusicCheck->isHidden())
        PlayMusicCheck->setChecked(setting.PlayMusic);
    MouseMoveCheck->setChecked(setting.MouseMove); // 12
    MousePressCheck->setChecked(setting.MousePress);
    KeyboardCheck->setChecked(setting.KeyboardPress);
    ShowCursorCheck->setChecked(setting.ShowCursor);
    EscKeyCheck->setChecked(setting.OnlyEscKeyExit);
    // setChecked emits toggled only when the state changes, so an unchanged box would not rerun
    // the rule. This call makes the enabling match the loaded states in every case.
    ShowCursorCheckClick(); // 13
    _TextWebsite->setVisible(!setting.HideVantixText); // 14
    _TextVantix->setVisible(!setting.HideVantixText);
    if (setting.NoUserSetting) { // 15
        // Hidden tabs make Offers false for every control on them, so OK saves none of these
        // settings. The readme page stays unless memo1 is empty.
        PageControl1->setTabVisible(0, false);
        PageControl1->setTabVisible(1, false);
        if (memo1->toPlainText().isEmpty())
            PageControl1->setTabVisible(2, false);
        const int last = PageControl1->count() - 1;
        // Selecting the last page is not enough when its tab is hidden, because a hidden tab's
        // page is hidden as well; hence the explicit show().
        PageControl1->setCurrentIndex(last);
        // The last page shows even when its tab is hidden too.
        PageControl1->widget(last)->show();
    }
    forms::SetApplicationHintDelay(100); // 16
    CaptionLabel->setVisible(!setting.HideVantixText); // 17
    WebsiteLabel->setToolTip(WebsiteLabel->text()); // 18
    // A result of 1 is taken to mean the prefix stands at the start. The label then keeps at most
    // 100 characters after the first seven.
    if (util::PosNoCase("http://", WebsiteLabel->text().toStdString()) == 1) // 19
        WebsiteLabel->setText(WebsiteLabel->text().mid(7, 100));
    const bool hasEmail = !setting.ScrEmail.empty();
    const bool hasWebsite = !setting.Website.empty();
    // The author becomes a mail link styled like the website link. It opens its "mailto:" tooltip
    // while WebsiteLabel keeps the website.
    if (hasEmail && hasWebsite) { // 20
        AuthorLabel->setFont(WebsiteLabel->font());
        SetTextColor(AuthorLabel, WebsiteLabel->palette().color(QPalette::WindowText));
        AuthorLabel->setCursor(WebsiteLabel->cursor());
        MakeLink(AuthorLabel);
        AuthorLabel->setToolTip(QStringLiteral("mailto:") + Text(setting.ScrEmail));
    }
    // WebsiteLabel, already a link from the constructor, shows the address instead and opens it as
    // mail.
    if (hasEmail && !hasWebsite) { // 21
        WebsiteLabel->setToolTip(QStringLiteral("mailto:") + Text(setting.ScrEmail));
        WebsiteLabel->setText(Text(setting.ScrEmail));
    }
    // With neither, AuthorLabel moves down to the empty website line at y 63, so no blank line is
    // left.
    if (!hasEmail && !hasWebsite) // 22
        AuthorLabel->move(AuthorLabel->x(), WebsiteLabel->y());
}

void TDistributeConfigForm::ShowCursorCheckClick()
{
    // Checking ShowCursor or EscKey disables the three event checks. They stay visible, so Offers
    // still counts them and OK still saves their states.
    const bool enabled = !ShowCursorCheck->isChecked() && !EscKeyCheck->isChecked();
    MouseMoveCheck->setEnabled(enabled);
    MousePressCheck->setEnabled(MouseMoveCheck->isEnabled());
    KeyboardCheck->setEnabled(MouseMoveCheck->isEnabled());
}

bool TDistributeConfigForm::Offers(const QWidget *control) const
{
    // Finds the page that holds the control. It tests the tab's visibility and visibility up to
    // the sheet, not isVisible, because QTabWidget hides every page but the current one.
    for (int page = 0; page < PageControl1->count(); ++page) {
        const QWidget *sheet = PageControl1->widget(page);
        if (sheet->isAncestorOf(control))
            return PageControl1->isTabVisible(page) && control->isVisibleTo(sheet);
    }
    // A control outside the pages counts when nothing up to the dialog hides it.
    return control->isVisibleTo(this);
}

void TDistributeConfigForm::_BtnOKClick()
{
    TSaverSetting &setting = SaverSetting;
    // A control the user cannot see offers no choice: its setting keeps what
    // the file holds, and the save leaves its key alone.
    TStringList notOffered;
    // Each key passed here is what SaveSettings is told to leave alone, so it must match the key
    // of that field in the settings file.
    const auto offered = [&](const QWidget *control, const char *key) {
        if (Offers(control))
            return true;
        notOffered.emplace_back(key);
        return false;
    };
    if (offered(MouseMoveCheck, "MouseMove"))
        setting.MouseMove = MouseMoveCheck->isChecked();
    if (offered(MousePressCheck, "MousePress"))
        setting.MousePress = MousePressCheck->isChecked();
    if (offered(KeyboardCheck, "KeyboardPress"))
        setting.KeyboardPress = KeyboardCheck->isChecked();
    if (offered(ShowCursorCheck, "ShowCursor"))
        setting.ShowCursor = ShowCursorCheck->isChecked();
    if (offered(EscKeyCheck, "OnlyEscKeyExit"))
        setting.OnlyEscKeyExit = EscKeyCheck->isChecked();
    if (offered(WebShuffleRadio, "WebRandom"))
        setting.WebRandom = WebShuffleRadio->isChecked();
    if (offered(WebOfflineCheck, "WebOffline"))
        setting.WebOffline = WebOfflineCheck->isChecked();
    if (offered(WebHideScrollBarCheck, "WebHideScrollBar"))
        setting.WebHideScrollBar = WebHideScrollBarCheck->isChecked();
    if (offered(WebFlatBorderCheck, "WebFlatBorder"))
        setting.WebFlatBorder = WebFlatBorderCheck->isChecked();
    if (offered(WebStopPopupCheck, "WebStopPopup"))
        setting.WebStopPopup = WebStopPopupCheck->isChecked();
    if (offered(WebIntervalSpin, "WebInterval")) {
        // The text as it stands, which Enter may press before the box has pulled
        // it back into its range; a text that is no number stores the minimum.
        bool isNumber = false;
        const int interval = WebIntervalSpin->locale().toInt(WebIntervalSpin->cleanText(), &isNumber);
        setting.WebInterval = isNumber ? interval : WebIntervalSpin->minimum();
    }
    if (offered(WebStatusCheck, "WebShowStatus"))
        setting.WebShowStatus = WebStatusCheck->isChecked();
    if (offered(PlayMusicCheck, "PlayMusic"))
        setting.PlayMusic = PlayMusicCheck->isChecked();

    try {
        // When this throws, SaverSetting already holds the copied values. The dialog stays open,
        // and OK copies and saves again.
        SaveSettings(notOffered);
    } catch (const std::exception &error) {
        QMessageBox::warning(this, windowTitle(),
                             tr("The settings could not be saved:\n%1\n\n"
                                "Your choices stay in the settings window: OK there tries again, "
                                "Cancel leaves without saving.")
                                 .arg(QString::fromStdString(error.what())));
        return;
    }
    // Reached only after a save that did not throw.
    close();
}

void TDistributeConfigForm::Button1Click()
{
    close();
}

// The tooltip is the target: the website text, a "mailto:" address, or the maker's address.
void TDistributeConfigForm::_TextWebsiteClick(QLabel *sender)
{
    // What the desktop makes of it is not looked at.
    desktop::OpenLink(sender->toolTip().toStdString());
}

void TDistributeConfigForm::Image1MouseDown(QMouseEvent *event)
{
    // Any mouse button starts the drag.
    Dragging = true;
    DragX = event->position().toPoint().x();
    DragY = event->position().toPoint().y();
}

void TDistributeConfigForm::Image1MouseMove(QMouseEvent *event)
{
    if (!Dragging)
        return;
    const QPoint point = event->position().toPoint();
    // The press point is in picture coordinates, and the picture moves with the window, so each
    // move shifts the window by the pointer's offset from that point. A press at 100,10 and a move
    // event at 130,5 move the window 30 right and 5 up, which puts the pointer back at 100,10.
    move(x() + point.x() - DragX, y());
    move(x(), y() + point.y() - DragY);
}

void TDistributeConfigForm::Image1MouseUp(QMouseEvent *)
{
    Dragging = false;
}

void TDistributeConfigForm::keyPressEvent(QKeyEvent *event)
{
    // Escape is Cancel; Enter is OK, the default button (QDialog).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TDistributeConfigForm::eventFilter(QObject *watched, QEvent *event)
{
    // The picture's press, move and release are consumed here, so they reach nothing else.
    if (watched == Image1) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            Image1MouseDown(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseMove:
            Image1MouseMove(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseButtonRelease:
            Image1MouseUp(static_cast<QMouseEvent *>(event));
            return true;
        default:
            break;
        }
    }
    // qobject_cast yields null for anything that is not a label, so other watched objects fall
    // through to QDialog.
    auto *label = qobject_cast<QLabel *>(watched);
    if (label && m_links.contains(label)) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Right and middle buttons pass on unhandled.
            if (mouse->button() != Qt::LeftButton)
                return false;
            if (event->type() == QEvent::MouseButtonPress) {
                m_pressedLink = label;
            } else {
                // A click needs the press and the release on the same link, with the release
                // inside the label. Releasing elsewhere cancels it, and any release clears the
                // pressed link.
                const bool clicked = m_pressedLink == label && label->rect().contains(mouse->position().toPoint());
                m_pressedLink = nullptr;
                if (clicked)
                    _TextWebsiteClick(label);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
