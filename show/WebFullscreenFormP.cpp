#include "WebFullscreenFormP.h"

#include "PageWalker.h"
#include "ScreenWindow.h"
#include "show/platform/ShowPlatform.h"
#include "ShowBrowser.h"
#include "ShowWindowParts.h"
#include "core/BrixScreensaverClass.h"
#include "core/SaverPassword.h"
#include "music/BrixMp3Class.h"
#include "browser/EmbeddedWB.h"
#include "util/ErrorReport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

TPageCycle ShowCycle;
int32_t MouseMoveTolerance = 0;

namespace {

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

} // namespace

TWebFullscreenForm::TWebFullscreenForm(TSaverSystem &system, QWidget *parent)
    : QWidget(parent)
    , StatusBar1(MakeStatusBar(this))
    , Timer1(new QTimer(this))
    , HostTimer(new QTimer(this))
    , MusicTimer(new QTimer(this))
    , m_system(system)
    , m_platform(TShowPlatform::ForThisRun(system))
{
    setWindowFlags(m_platform->WindowFlags());
    setWindowTitle("WebFullscreenForm");
    MakeBlack(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(StatusBar1);

    m_walker = new TPageWalker(ShowCycle, Timer1, m_platform->ScreenNumber(), this);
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

    m_platform->Attach(this);
    if (m_platform->HasHost())
        HostTimer->start();
    CoverScreens();
    if (!m_platform->EveryScreen())
        return;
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
    // The other screens' windows and their browsers go before the platform.
    m_screens.clear();
}

void TWebFullscreenForm::HostTimerTimer()
{
    if (!m_platform->FollowHost(this)) {
        HostTimer->stop();
        close();
        // While the window is embedded, quit() may leave the loop running.
        QCoreApplication::exit(0);
    }
}

void TWebFullscreenForm::MusicTimerTimer()
{
    if (m_closed)
        return;
    // Among processes showing side by side, one plays the music; another
    // takes it over when that one has ended.
    if (!m_platform->TakeMusic()) {
        MusicTimer->start();
        return;
    }
    MusicTimer->stop();
    StartSaverMusic();
}

void TWebFullscreenForm::CoverScreens()
{
    if (!m_platform->EveryScreen())
        return;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary) {
        m_platform->Cover(this, primary);
        connect(primary, &QScreen::geometryChanged, this, &TWebFullscreenForm::CoverScreens,
                Qt::UniqueConnection);
    }
    // Windows stay up on the screens that stay, so that no screen shows the
    // desktop for a moment while another one comes or goes.
    const QList<QScreen *> screens = QGuiApplication::screens();
    std::erase_if(m_screens, [&](const std::unique_ptr<TScreenWindow> &window) {
        QScreen *screen = window->Screen();
        return !screen || screen == primary || !screens.contains(screen);
    });
    const bool running = m_shown && !m_closed;
    for (QScreen *screen : screens) {
        const bool covered = std::any_of(m_screens.begin(), m_screens.end(),
                                         [screen](const auto &window) { return window->Screen() == screen; });
        if (screen == primary || covered)
            continue;
        auto window = std::make_unique<TScreenWindow>(screen, FreeScreenNumber(), m_platform->WindowFlags());
        connect(screen, &QScreen::geometryChanged, this, &TWebFullscreenForm::CoverScreens, Qt::UniqueConnection);
        m_platform->Cover(window.get(), screen);
        if (running) {
            window->show();
            // A screen that comes while the show runs gets its pages too.
            if (IE1)
                window->StartPages();
        }
        m_screens.push_back(std::move(window));
    }
    for (const auto &window : m_screens)
        m_platform->Cover(window.get(), window->Screen());
}

void TWebFullscreenForm::UncoverScreen(QScreen *screen)
{
    // At once: a window left on a screen that goes is moved onto another one.
    std::erase_if(m_screens, [screen](const auto &window) { return window->Screen() == screen; });
}

int32_t TWebFullscreenForm::FreeScreenNumber() const
{
    // The lowest number no other screen's window has: a screen that comes
    // back finds the storage of the one that went.
    for (int32_t number = 1;; ++number) {
        const bool used = std::any_of(m_screens.begin(), m_screens.end(),
                                      [number](const auto &window) { return window->ScreenNumber() == number; });
        if (!used)
            return number;
    }
}

bool TWebFullscreenForm::IsShowWindow(QObject *object) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window)
        return false;
    if (window == windowHandle())
        return true;
    return std::any_of(m_screens.begin(), m_screens.end(),
                       [window](const auto &screen) { return window == screen->windowHandle(); });
}

bool TWebFullscreenForm::IsShowInput(QObject *object)
{
    // While the show runs, every window of the program is the show's: its
    // own windows and whatever comes up over them, above all the pickers
    // and lists a page opens (date and time pickers, drop-down and
    // suggestion lists), which are popup windows of the engine that take
    // the keyboard and the pointer while they show, on any screen. Input
    // counts once, at the window it arrives at, so that no page can keep
    // it from the exit conditions by reopening a picker.
    return qobject_cast<QWindow *>(object) != nullptr;
}

bool TWebFullscreenForm::event(QEvent *event)
{
    if (event->type() == QEvent::WinIdChange && m_platform)
        m_platform->WindowRecreated(this);
    return QWidget::event(event);
}

void TWebFullscreenForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    for (const auto &window : m_screens)
        window->show();
    raise();
    m_starting = true;
    util::RunGuarded("show start", [this] { FormShow(); });
    m_starting = false;
    if (m_endWhenStarted) {
        // Ended while it started: closed once the run's loop runs, which
        // then sees its last window go.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (!m_closed)
        m_platform->Begin(this, [this] { RequestClose(); });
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
    if (TEmbeddedWB::CanStart() && SaverSetting.PlayMusic && !SaverSetting.MusicItems.empty())
        MusicTimerTimer();
    IE1 = CreateWebBrowser(IE1);
    if (!IE1)
        return; // the rest of the show start is abandoned
    m_walker->Start();
    for (const auto &window : m_screens)
        window->StartPages();
}

void TWebFullscreenForm::FormClose()
{
    m_closed = true;
    m_platform->End();
    m_walker->Stop();
    MusicTimer->stop();
    ClearMusicList();
    StopMusic();
    for (const auto &window : m_screens) {
        window->StopPages();
        window->hide();
    }
    m_walker->SetBrowser(nullptr);
    if (IE1) {
        delete IE1;
        IE1 = nullptr;
    }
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

TEmbeddedWB *TWebFullscreenForm::CreateWebBrowser(TEmbeddedWB *Existing)
{
    if (Existing)
        return Existing;
    try {
        // Offline holds for the engine's whole network layer, which only
        // the engine's start can say.
        if (SaverSetting.WebOffline)
            TEmbeddedWB::KeepEngineOffline();
        return MakeShowBrowser(this, StatusBar1, m_walker, m_platform->ScreenNumber());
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
        // Input at the message counts as at the show: the exit conditions
        // end the show from here as well (RequestClose).
        m_failureBox = &box;
        box.exec();
        return nullptr;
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
    m_walker->Tick();
}

void TWebFullscreenForm::NextPage()
{
    m_walker->NextPage();
}

void TWebFullscreenForm::RequestClose()
{
    const bool mayClose = VerifySaverPassword(m_system, static_cast<uint32_t>(winId()), !SaverSetting.ShowCursor);
    MouseMoveTolerance = kMouseMoveToleranceArmed;
    if (!mayClose)
        return;
    if (m_starting) {
        // The start waits for the user at the message of an engine that
        // cannot start: the message goes, and the show ends once its start
        // is over.
        m_endWhenStarted = true;
        if (m_failureBox)
            m_failureBox->reject();
        return;
    }
    close();
}

void TWebFullscreenForm::MouseTimerTimer()
{
    MouseMoveTolerance = kMouseMoveToleranceArmed;
}

void TWebFullscreenForm::RefuseDrag(QObject *child)
{
    // A drag runs a loop of its own that takes every key and click before
    // this filter sees them, until the drag ends: a drag a page starts (a
    // link, a picture, a selection) is ended as soon as its loop runs. It
    // is seen as it is made, before it is complete, so it is looked at
    // once the loop runs.
    if (child->isWidgetType())
        return;
    QTimer::singleShot(0, child, [child] {
        if (qobject_cast<QDrag *>(child))
            QDrag::cancel();
    });
}

bool TWebFullscreenForm::eventFilter(QObject *watched, QEvent *event)
{
    try {
        return ApplicationEvents1Message(watched, event);
    } catch (...) {
        // The way out must never break: a failing check lets the show end.
        util::ReportCurrentError("show input");
        if (KindOf(event) != TInputKind::Other && IsShowInput(watched))
            QTimer::singleShot(0, this, &QWidget::close);
        return false;
    }
}

bool TWebFullscreenForm::ApplicationEvents1Message(QObject *watched, QEvent *event)
{
    // In xscreensaver's window the input is xscreensaver's: it ends the
    // show itself.
    if (!isVisible() || m_closed || !m_platform->InputEndsShow())
        return false;
    if (event->type() == QEvent::ChildAdded)
        RefuseDrag(static_cast<QChildEvent *>(event)->child());
    // Each input counts once: at the window it arrives at, as it arrives.
    const TInputKind kind = KindOf(event);
    if (kind == TInputKind::Other || !event->spontaneous() || !IsShowInput(watched))
        return false;
    const bool isEscape = kind == TInputKind::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
    if (MouseTimerTicked(MouseTimer.elapsed(), m_mouseTicksCounted))
        MouseTimerTimer();
    const TInputDecision decision = DecideInput(kind, isEscape, ExitConditions(), MouseMoveTolerance);
    if (decision.RequestClose) {
        if (IsShowWindow(watched)) {
            RequestClose();
        } else {
            // The window the input came to may go with the show (a page's
            // list goes with its page) while the input is still on its way
            // to it: the show ends once it has arrived.
            QTimer::singleShot(0, this, [this] {
                if (!m_closed)
                    RequestClose();
            });
        }
    }
    return decision.Handled;
}
