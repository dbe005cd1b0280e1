#include "WaylandShowPlatform.h"

#include "core/SaverPassword.h"
#include "core/BrixScreensaverClass.h"
#include "desktop/ShellOverview.h"
#include "desktop/WaylandGlobals.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#ifdef WEBSAVER_LAYER_SHELL
#include <LayerShellQt/Window>
#endif

namespace {

constexpr int kFocusLossMs = 300;
// The compositor is asked for a frame this often while the show runs; a
// window whose frame never comes is one it does not show.
constexpr int kSeenCheckMs = 1000;
// Unseen this long, the show is under a lock screen or a blanked screen:
// long enough for a loaded machine's first frame.
constexpr int kUnseenChecks = 5;

} // namespace

TWaylandShowPlatform::TWaylandShowPlatform(TSaverSystem &system)
    : m_system(system)
    , m_focusCheck(new QTimer(this))
    , m_seenCheck(new QTimer(this))
{
    m_focusCheck->setSingleShot(true);
    m_focusCheck->setInterval(kFocusLossMs);
    connect(m_focusCheck, &QTimer::timeout, this, &TWaylandShowPlatform::FocusMayHaveGone);
    m_seenCheck->setInterval(kSeenCheckMs);
    connect(m_seenCheck, &QTimer::timeout, this, &TWaylandShowPlatform::CheckSeen);
}

TWaylandShowPlatform::~TWaylandShowPlatform()
{
    End();
}

Qt::WindowFlags TWaylandShowPlatform::WindowFlags() const
{
    return Qt::Window | Qt::FramelessWindowHint;
}

namespace {

#ifdef WEBSAVER_LAYER_SHELL
// Where the compositor has the layer shell, the window goes on the overlay
// layer over the whole output, above panels and notifications, and keeps the
// keyboard while it shows. Where it has not, the window stays an ordinary
// one and the full-screen request places it.
void PutOnOverlay(QWidget *window)
{
    // Not even tried where the compositor has no layer shell (GNOME): the
    // library would say so at every start.
    if (!desktop::CompositorOffers("zwlr_layer_shell_v1"))
        return;
    window->winId(); // the native window, which the layer is set on before it first shows
    auto *layer = LayerShellQt::Window::get(window->windowHandle());
    if (!layer)
        return;
    layer->setLayer(LayerShellQt::Window::LayerOverlay);
    layer->setAnchors(LayerShellQt::Window::Anchors(LayerShellQt::Window::AnchorTop)
                      | LayerShellQt::Window::AnchorBottom | LayerShellQt::Window::AnchorLeft
                      | LayerShellQt::Window::AnchorRight);
    layer->setExclusiveZone(-1);
    layer->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityExclusive);
    layer->setScreenConfiguration(LayerShellQt::Window::ScreenFromQWindow);
    layer->setScope(QStringLiteral("websaver"));
}
#else
void PutOnOverlay(QWidget *) {}
#endif

} // namespace

void TWaylandShowPlatform::Attach(QWidget *)
{
    // GNOME Shell would draw the show inside its overview.
    desktop::CloseShellOverview();
}

void TWaylandShowPlatform::Cover(QWidget *window, QScreen *screen)
{
    // The compositor keeps a full-screen window over its output, whatever
    // size the output takes; Qt learns a window's screen only from the
    // compositor, later, so the output asked for is kept with the window.
    static const char *const kPlacedOn = "websaverOutput";
    if (window->property(kPlacedOn).value<QScreen *>() == screen)
        return;
    // The output goes with the surface's first showing: a window already
    // shown elsewhere is shown again to be placed anew.
    const bool shown = window->isVisible();
    if (shown)
        window->hide();
    window->setScreen(screen);
    PutOnOverlay(window);
    if (window->windowHandle())
        window->windowHandle()->setScreen(screen);
    window->setGeometry(screen->geometry());
    window->setWindowState(Qt::WindowFullScreen);
    window->setProperty(kPlacedOn, QVariant::fromValue(screen));
    if (shown)
        window->show();
}

void TWaylandShowPlatform::Begin(QWidget *, std::function<void()> lostFocus)
{
    m_lostFocus = std::move(lostFocus);
    m_hadFocus = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window) {
            m_hadFocus = true;
            m_focusCheck->stop();
        } else if (m_hadFocus) {
            m_focusCheck->start();
        }
    });
    // The cursor only: the compositor keeps its own idle, and its lock
    // ends the show.
    if (!SaverSetting.ShowCursor)
        m_system.ShowCursor(false);
    m_unseenChecks = 0;
    m_seenCheck->start();
    m_begun = true;
}

void TWaylandShowPlatform::End()
{
    m_focusCheck->stop();
    m_seenCheck->stop();
    m_lostFocus = nullptr;
    if (m_begun && !SaverSetting.ShowCursor)
        m_system.ShowCursor(true);
    m_begun = false;
}

void TWaylandShowPlatform::CheckSeen()
{
    // Qt counts a window whose frame the compositor never asks for as not
    // exposed: a pixel of each window is drawn anew, so that there is a
    // frame to ask for also while a page stands still.
    bool seen = false;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowType() == Qt::Popup || !widget->windowHandle())
            continue;
        seen = seen || widget->windowHandle()->isExposed();
        widget->update(0, 0, 1, 1);
    }
    m_unseenChecks = seen ? 0 : m_unseenChecks + 1;
    if (m_unseenChecks < kUnseenChecks || !m_lostFocus)
        return;
    m_seenCheck->stop();
    std::fprintf(stderr, "websaver: the compositor shows none of the show's windows (the screen is locked or "
                         "blanked); the show ends\n");
    const auto lostFocus = m_lostFocus;
    lostFocus();
}

void TWaylandShowPlatform::FocusMayHaveGone()
{
    if (QGuiApplication::focusWindow() || !m_lostFocus)
        return;
    const auto lostFocus = m_lostFocus;
    lostFocus();
}
