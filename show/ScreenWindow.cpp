/*
 * Gives one screen besides the primary a black window with a hidden status bar and its own page
 * cycle, timer and walker, the timer's ticks going to the walker; StartPages makes the browser
 * once and starts the walker, and StopPages stops the walker and deletes the browser.
 */
#include "ScreenWindow.h"

#include "PageWalker.h"
#include "ShowBrowser.h"
#include "ShowWindowParts.h"
#include "browser/EmbeddedWB.h"
#include "util/ErrorReport.h"

#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

TScreenWindow::TScreenWindow(QScreen *screen, int32_t screenNumber, Qt::WindowFlags flags)
    : QWidget(nullptr, flags)
    , m_screen(screen)
    , m_screenNumber(screenNumber)
    , m_statusBar(MakeStatusBar(this))
    , m_pageTimer(new QTimer(this))
    , m_walker(new TPageWalker(m_cycle, m_pageTimer, screenNumber, this))
{
    setWindowTitle(QStringLiteral("WebFullscreenForm %1").arg(screenNumber));
    // Only the primary window's closing ends the run.
    setAttribute(Qt::WA_QuitOnClose, false);
    MakeBlack(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_statusBar);
    connect(m_pageTimer, &QTimer::timeout, m_walker, &TPageWalker::Tick);
}

TScreenWindow::~TScreenWindow()
{
    StopPages();
}

void TScreenWindow::StartPages()
{
    if (m_browser)
        return;
    try {
        m_browser = MakeShowBrowser(this, m_statusBar, m_walker, m_screenNumber);
    } catch (const std::exception &error) {
        // m_browser stays null and the walker unstarted, so a later call tries again.
        util::ReportEscapedError("browser", error.what());
        return;
    }
    m_walker->Start();
}

void TScreenWindow::StopPages()
{
    m_walker->Stop();
    // Detached first, so the walker's later callbacks find no browser.
    m_walker->SetBrowser(nullptr);
    delete m_browser;
    m_browser = nullptr;
}
