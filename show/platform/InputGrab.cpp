#include "InputGrab.h"

#include "desktop/X11Desktop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kRetryMs = 200;

// A popup of the application (a page's drop-down list or date picker) takes
// the grabs over while it shows, and lets them go when it closes.
bool PopupShows()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow *window) { return window->isVisible() && window->type() == Qt::Popup; });
}

} // namespace

TInputGrab::TInputGrab(QWidget *window) : m_window(window), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TInputGrab::Take);
}

TInputGrab::~TInputGrab()
{
    qApp->removeEventFilter(this);
}

void TInputGrab::Hold()
{
    if (m_holding)
        return;
    m_holding = true;
    // A window of the application that goes (a popup above all) may take
    // the grabs with it.
    qApp->installEventFilter(this);
    TakeAgain();
}

void TInputGrab::TakeAgain()
{
    if (m_holding)
        m_timer->start(0);
}

void TInputGrab::Release()
{
    if (!m_holding)
        return;
    m_holding = false;
    qApp->removeEventFilter(this);
    m_timer->stop();
    desktop::ReleaseKeyboard();
    if (QWindow *window = m_window->windowHandle())
        window->setMouseGrabEnabled(false);
}

bool TInputGrab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide) {
        const auto *window = qobject_cast<QWindow *>(watched);
        if (window && window->isTopLevel())
            TakeAgain(); // after Qt has let the grabs go on the window's way out
    }
    return false;
}

void TInputGrab::Take()
{
    QWindow *window = m_window->windowHandle();
    // A popup's own grabs stay while it shows; its closing brings us back.
    if (!m_holding || !window || PopupShows())
        return;
    m_window->activateWindow();
    const bool keyboard = desktop::TakeKeyboard(static_cast<uint32_t>(m_window->winId()));
    const bool mouse = window->setMouseGrabEnabled(true);
    if (!keyboard || !mouse) // not viewable yet, or another program holds a grab: try again
        m_timer->start(kRetryMs);
}
