#include "WebFullscreenFormP.h"

#include "InputGrab.h"
#include "core/BrixScreensaverClass.h"
#include "core/CommandLine.h"
#include "core/SaverPassword.h"
#include "core/UserSettings.h"
#include "music/BrixMp3Class.h"
#include "platform/EmbeddedWB.h"
#include "platform/ForeignWindow.h"
#include "platform/ScreenShare.h"
#include "util/ErrorReport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

TPageCycle ShowCycle;
int32_t MouseMoveTolerance = 0;

namespace {

constexpr int kPageTimerMs = 100;
// The most page-timer ticks slept through at once: a minute.
constexpr int32_t kMostIdleTicks = 600;

const Qt::WindowFlags kCoverFlags =
    Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;

void MakeBlack(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

TExitConditions ExitConditions()
{
    TExitConditions conditions;
    conditions.MouseMove = SaverSetting.MouseMove;
    conditions.MousePress = SaverSetting.MousePress;
    conditions.KeyboardPress = SaverSetting.KeyboardPress;
    conditions.ShowCursor = SaverSetting.ShowCursor;
    conditions.OnlyEscKeyExit = SaverSetting.OnlyEscKeyExit;
    return conditions;
}

TInputKind KindOf(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return TInputKind::KeyPress;
    case QEvent::MouseMove:
        return TInputKind::MouseMove;
    case QEvent::MouseButtonPress: {
        const auto button = static_cast<const QMouseEvent *>(event)->button();
        return button == Qt::LeftButton || button == Qt::RightButton ? TInputKind::LeftOrRightPress
                                                                      : TInputKind::Other;
    }
    default:
        return TInputKind::Other;
    }
}

template <typename Option, typename Set>
void Switch(Set &set, Option option, bool on)
{
    if (on)
        set.insert(option);
    else
        set.erase(option);
}

} // namespace

TWebFullscreenForm::TWebFullscreenForm(TSaverSystem &system, QWidget *parent)
    : QWidget(parent, IsHosted() ? Qt::WindowFlags(Qt::Window) : kCoverFlags)
    , StatusBar1(new QStatusBar(this))
    , Timer1(new QTimer(this))
    , HostTimer(new QTimer(this))
    , MusicTimer(new QTimer(this))
    , m_system(system)
{
    setWindowTitle("WebFullscreenForm");
    MakeBlack(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    StatusBar1->setSizeGripEnabled(false);
    // The bar keeps the desktop's colours on the black window: set one by
    // one, or the window's black would show through.
    const QPalette desktop = QApplication::palette(StatusBar1);
    QPalette bar = StatusBar1->palette();
    for (auto role : {QPalette::Window, QPalette::WindowText})
        bar.setColor(role, desktop.color(role));
    StatusBar1->setPalette(bar);
    StatusBar1->setAutoFillBackground(true);
    StatusBar1->hide();
    layout->addWidget(StatusBar1);

    Timer1->setInterval(kPageTimerMs);
    // A sleep through many ticks must end on its tick, not a few percent
    // early or late.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TWebFullscreenForm::Timer1Timer);

    // The mouse timer runs from creation on; its ticks are counted at each
    // input (MouseTimerTicked) rather than ticked, so nothing wakes meanwhile.
    MouseTimer.start();

    // The input filter sees the input of every window before it arrives.
    qApp->installEventFilter(this);

    HostTimer->setInterval(kHostTimerInterval);
    connect(HostTimer, &QTimer::timeout, this, &TWebFullscreenForm::HostTimerTimer);
    MusicTimer->setInterval(kMusicTimerInterval);
    connect(MusicTimer, &QTimer::timeout, this, &TWebFullscreenForm::MusicTimerTimer);
    if (IsHosted()) {
        EmbedInHost();
        return;
    }

    m_inputGrab = new TInputGrab(this);
    CoverScreens();
    connect(qApp, &QGuiApplication::screenAdded, this, &TWebFullscreenForm::CoverScreens);
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        UncoverScreen(screen);
        // The removed screen is still listed while the signal runs.
        QTimer::singleShot(0, this, &TWebFullscreenForm::CoverScreens);
    });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &TWebFullscreenForm::CoverScreens);
}

TWebFullscreenForm::~TWebFullscreenForm()
{
    qApp->removeEventFilter(this);
    if (!m_closed && m_shown) {
        // Never leaves the desktop with a hidden cursor or a suspended saver.
        util::RunGuarded("show end", [this] { FormClose(); });
    }
    // Our window is a child of the host's stand-in until QWidget's
    // destructor has destroyed it; the stand-in goes after that.
    if (m_host)
        m_host->deleteLater();
}

bool TWebFullscreenForm::IsHosted()
{
    return HostWindow != 0;
}

void TWebFullscreenForm::EmbedInHost()
{
    m_screenShare = std::make_unique<platform::ScreenShare>();
    m_hostWatch = std::make_unique<platform::ForeignWindowWatch>(HostWindow);
    const std::optional<QSize> size = m_hostWatch->Size();
    if (size) {
        m_host = QWindow::fromWinId(HostWindow);
        winId(); // the native window, which becomes the host's child
        if (windowHandle())
            windowHandle()->setParent(m_host);
        setGeometry(0, 0, size->width(), size->height());
    } else {
        // No such window to draw in: nothing shows, and the first tick of
        // the host timer ends the run.
        setAttribute(Qt::WA_DontShowOnScreen);
    }
    HostTimer->start();
}

void TWebFullscreenForm::HostTimerTimer()
{
    const std::optional<QSize> size = m_hostWatch ? m_hostWatch->Size() : std::nullopt;
    if (!size) {
        HostTimer->stop();
        close();
        // While the window is embedded, quit() may leave the loop running.
        QCoreApplication::exit(0);
        return;
    }
    if (*size != this->size() || pos() != QPoint(0, 0))
        setGeometry(0, 0, size->width(), size->height());
}

void TWebFullscreenForm::MusicTimerTimer()
{
    if (m_closed || !m_screenShare)
        return;
    if (!m_screenShare->TakeMusic()) {
        MusicTimer->start();
        return;
    }
    MusicTimer->stop();
    StartSaverMusic();
}

void TWebFullscreenForm::CoverScreens()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary) {
        setGeometry(primary->geometry());
        connect(primary, &QScreen::geometryChanged, this, &TWebFullscreenForm::CoverScreens,
                Qt::UniqueConnection);
    }
    // Covers stay up on the screens that stay, so that no screen shows the
    // desktop for a moment while another one comes or goes.
    const QList<QScreen *> screens = QGuiApplication::screens();
    std::erase_if(m_blackouts, [&](const TScreenCover &cover) {
        return !cover.screen || cover.screen == primary || !screens.contains(cover.screen.data());
    });
    for (QScreen *screen : screens) {
        const bool covered = std::any_of(m_blackouts.begin(), m_blackouts.end(),
                                         [screen](const TScreenCover &cover) { return cover.screen == screen; });
        if (screen == primary || covered)
            continue;
        auto blackout = std::make_unique<QWidget>(nullptr, kCoverFlags);
        blackout->setAttribute(Qt::WA_QuitOnClose, false);
        MakeBlack(blackout.get());
        connect(screen, &QScreen::geometryChanged, this, &TWebFullscreenForm::CoverScreens, Qt::UniqueConnection);
        m_blackouts.push_back({screen, std::move(blackout)});
    }
    for (const TScreenCover &cover : m_blackouts) {
        cover.window->setGeometry(cover.screen->geometry());
        if (m_shown && !m_closed)
            cover.window->show();
    }
}

void TWebFullscreenForm::UncoverScreen(QScreen *screen)
{
    // At once: a window left on a screen that goes is moved onto another one.
    std::erase_if(m_blackouts, [screen](const TScreenCover &cover) { return cover.screen == screen; });
}

bool TWebFullscreenForm::IsShowWindow(QObject *object) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window)
        return false;
    if (window == windowHandle())
        return true;
    for (const TScreenCover &cover : m_blackouts)
        if (window == cover.window->windowHandle())
            return true;
    return false;
}

bool TWebFullscreenForm::event(QEvent *event)
{
    if (event->type() == QEvent::WinIdChange) {
        // The browser makes the window recreate its native window: a child
        // of the host falls out of it and is put back, and the grab goes
        // with the old window, so it is taken again on the new one.
        if (m_host && windowHandle() && windowHandle()->parent() != m_host)
            windowHandle()->setParent(m_host);
        else if (m_inputGrab)
            m_inputGrab->TakeAgain();
    }
    return QWidget::event(event);
}

void TWebFullscreenForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (IsHosted()) {
        util::RunGuarded("show start", [this] { FormShow(); });
        return;
    }
    for (const TScreenCover &cover : m_blackouts)
        cover.window->show();
    raise();
    util::RunGuarded("show start", [this] { FormShow(); });
    if (!m_closed)
        m_inputGrab->Hold();
}

void TWebFullscreenForm::closeEvent(QCloseEvent *event)
{
    if (!m_closed)
        util::RunGuarded("show end", [this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TWebFullscreenForm::FormShow()
{
    MouseMoveTolerance = kMouseMoveToleranceArmed;
    // The music does not wait for the browser engine, whose start takes a
    // while; but a show whose engine cannot start plays none.
    if (!IsHosted() && TEmbeddedWB::CanStart())
        StartSaverMusic();
    IE1 = CreateWebBrowser(IE1);
    if (!IE1)
        return; // the rest of the show start is abandoned
    ApplyWebOptions(IE1);
    ShowCycle.PageLoading = 0;
    IE1->Tag = 0;
    ShowCycle.PageShowTicks = -1;
    m_ticksSlept = 0;
    Timer1->setInterval(kPageTimerMs);
    if (IsHosted() && SaverSetting.PlayMusic && !SaverSetting.MusicItems.empty())
        MusicTimerTimer(); // one process of all the monitors' plays it
    StatusBar1->setVisible(SaverSetting.WebShowStatus);
    // xscreensaver keeps the X server's saver and the cursor itself.
    if (!IsHosted())
        SetSaverRunning(m_system, false, !SaverSetting.ShowCursor);
    Timer1->start();
}

void TWebFullscreenForm::FormClose()
{
    m_closed = true;
    if (!IsHosted())
        SetSaverRunning(m_system, true, true);
    Timer1->stop();
    MusicTimer->stop();
    ClearMusicList();
    StopMusic();
    if (IE1) {
        delete IE1;
        IE1 = nullptr;
    }
    if (m_inputGrab)
        m_inputGrab->Release();
    for (const TScreenCover &cover : m_blackouts)
        cover.window->hide();
    hide();
}

namespace {

// The message box's text when the browser cannot start: what failed, in the
// engine's words, and what to do about it.
QString BrowserFailureText(const std::string &reason, const std::string &remedy)
{
    QString text = QStringLiteral("The web browser could not start, so the screen saver shows no pages: ")
                   + QString::fromStdString(reason) + QStringLiteral(".");
    if (!remedy.empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(remedy);
    return text;
}

} // namespace

QString TWebFullscreenForm::PageStorageFolder() const
{
    // Per user and saver; in xscreensaver's window per monitor too, as the
    // monitors' shows run side by side and the engine keeps its storage
    // folder for one process at a time.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    QString folder = data + QStringLiteral("/websaver/") + QString::fromStdString(SafeFileName(SaverBaseName))
                     + QStringLiteral("/pages");
    if (m_screenShare && m_screenShare->ScreenNumber() > 0)
        folder += QStringLiteral("-") + QString::number(m_screenShare->ScreenNumber());
    return folder;
}

TEmbeddedWB *TWebFullscreenForm::CreateWebBrowser(TEmbeddedWB *Existing)
{
    if (Existing)
        return Existing;
    try {
        // Offline holds for the engine's whole network layer, which only
        // the engine's start can say.
        if (SaverSetting.WebOffline)
            TEmbeddedWB::KeepEngineOffline();
        auto *browser = new TEmbeddedWB(this, PageStorageFolder());
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, browser, 1);
        browser->OnNewWindow2 = [this](TEmbeddedWB *, const std::string &, bool &Cancel) { IE1NewWindow2(Cancel); };
        browser->OnDocumentComplete = [this](TEmbeddedWB *, const std::string &) { IE1DocumentComplete(); };
        browser->OnStatusTextChange = [this](TEmbeddedWB *, const std::string &Text) { IE1StatusTextChange(Text); };
        browser->OnTitleChange = [this](TEmbeddedWB *, const std::string &Text) { IE1StatusTextChange(Text); };
        browser->show();
        return browser;
    } catch (const std::exception &error) {
        // No music behind the message, nor after it: music started before
        // the engine stops here.
        ClearMusicList();
        StopMusic();
        util::ReportEscapedError("browser", error.what());
        const auto *engineError = dynamic_cast<const TEmbeddedWBError *>(&error);
        QMessageBox box(QMessageBox::NoIcon, "Error",
                        BrowserFailureText(error.what(), engineError ? engineError->Remedy : std::string()),
                        QMessageBox::Ok, this);
        // The reason names files and settings: the user may copy it.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
        box.exec();
        return nullptr;
    }
}

void TWebFullscreenForm::ApplyWebOptions(TEmbeddedWB *Browser)
{
    const TSaverSetting &s = SaverSetting;
    using D = TDownloadControlOption;
    // One flag at a time, as the table of options goes.
    const std::pair<D, bool> download[] = {
        {D::DLCTL_SILENT, true},
        {D::DLCTL_DLIMAGES, s.WebImage},
        {D::DLCTL_BGSOUNDS, s.WebSound},
        {D::DLCTL_VIDEOS, s.WebVideo},
        {D::DLCTL_NO_SCRIPTS, !s.WebScript},
        {D::DLCTL_NO_JAVA, !s.WebScript},
        {D::DLCTL_NO_RUNACTIVEXCTLS, !s.WebActiveX},
        {D::DLCTL_NO_DLACTIVEXCTLS, !s.WebActiveX},
        {D::DLCTL_FORCEOFFLINE, s.WebOffline},
        {D::DLCTL_OFFLINE, s.WebOffline},
    };
    for (const auto &[option, on] : download) {
        auto options = Browser->DownloadOptions();
        Switch(options, option, on);
        Browser->SetDownloadOptions(options);
    }
    Browser->SetOffline(s.WebOffline);
    const std::pair<TUserInterfaceOption, bool> look[] = {
        {TUserInterfaceOption::SCROLL_NO, s.WebHideScrollBar},
        {TUserInterfaceOption::NO3DBORDER, s.WebFlatBorder},
    };
    for (const auto &[option, on] : look) {
        auto options = Browser->UserInterfaceOptions();
        Switch(options, option, on);
        Browser->SetUserInterfaceOptions(options);
    }
}

void TWebFullscreenForm::StartSaverMusic()
{
    if (!SaverSetting.PlayMusic || SaverSetting.MusicItems.empty())
        return;
    StopMusic();
    MusicMediaPlayerMp3 = SaverSetting.MediaPlayerMp3;
    SetMusicList(SaverSetting.MusicItems, SaverSetting.RandomMusic, SaverSetting.LoopMusic);
    PlayNextMusic("");
}

void TWebFullscreenForm::Timer1Timer()
{
    if (IE1)
        ShowCycle.PageLoading = IE1->Tag;
    CountIdleTicks(ShowCycle, m_ticksSlept);
    m_ticksSlept = 0;
    if (PageTimerTick(ShowCycle, SaverSetting.WebInterval, SaverSetting.WebMaxInterval) == TPageTickAction::NextPage)
        NextPage();
    // While a page shows, nothing is due before its time is up: the timer
    // sleeps through those ticks instead of waking ten times a second.
    m_ticksSlept = IdleTicks(ShowCycle, SaverSetting.WebInterval, kMostIdleTicks);
    Timer1->setInterval((m_ticksSlept + 1) * kPageTimerMs);
}

void TWebFullscreenForm::NextPage()
{
    // Shows on several monitors start apart in the list.
    const int32_t index = m_firstPageChosen
        ? ChooseNextPage(SaverSetting.WebItems, ShowCycle.CurrentWebPage, SaverSetting.WebRandom)
        : ChooseFirstPage(SaverSetting.WebItems, SaverSetting.WebRandom,
                          m_screenShare ? m_screenShare->ScreenNumber() : 0);
    if (index < 0 || !IE1)
        return;
    m_firstPageChosen = true;
    StartLoading(ShowCycle, SaverSetting.WebItems, index);
    IE1->Tag = ShowCycle.PageLoading;
    IE1->Navigate(ShowCycle.CurrentWebPage);
}

void TWebFullscreenForm::IE1NewWindow2(bool &Cancel)
{
    if (SaverSetting.WebStopPopup)
        Cancel = true;
}

void TWebFullscreenForm::IE1StatusTextChange(const std::string &Text)
{
    StatusBar1->showMessage(QString::fromStdString(Text));
}

void TWebFullscreenForm::IE1DocumentComplete()
{
    ShowCycle.PageLoading = 0;
    if (IE1)
        IE1->Tag = 0;
}

void TWebFullscreenForm::RequestClose()
{
    const bool mayClose = VerifySaverPassword(m_system, static_cast<uint32_t>(winId()), !SaverSetting.ShowCursor);
    MouseMoveTolerance = kMouseMoveToleranceArmed;
    if (mayClose)
        close();
}

void TWebFullscreenForm::MouseTimerTimer()
{
    MouseMoveTolerance = kMouseMoveToleranceArmed;
}

bool TWebFullscreenForm::eventFilter(QObject *watched, QEvent *event)
{
    try {
        return ApplicationEvents1Message(watched, event);
    } catch (...) {
        // The way out must never break: a failing check lets the show end.
        util::ReportCurrentError("show input");
        if (KindOf(event) != TInputKind::Other && IsShowWindow(watched))
            close();
        return false;
    }
}

bool TWebFullscreenForm::ApplicationEvents1Message(QObject *watched, QEvent *event)
{
    // In xscreensaver's window the input is xscreensaver's: it ends the
    // show itself.
    if (!isVisible() || m_closed || IsHosted())
        return false;
    // Each input counts once: at the show's own windows, as it arrives.
    const TInputKind kind = KindOf(event);
    if (kind == TInputKind::Other || !event->spontaneous() || !IsShowWindow(watched))
        return false;
    const bool isEscape = kind == TInputKind::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
    if (MouseTimerTicked(MouseTimer.elapsed(), m_mouseTicksCounted))
        MouseTimerTimer();
    const TInputDecision decision = DecideInput(kind, isEscape, ExitConditions(), MouseMoveTolerance);
    if (decision.RequestClose)
        RequestClose();
    return decision.Handled;
}
