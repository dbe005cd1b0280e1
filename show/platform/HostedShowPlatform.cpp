#include "HostedShowPlatform.h"

#include "desktop/ForeignWindow.h"
#include "desktop/ScreenShare.h"

#include <QWidget>
#include <QWindow>

THostedShowPlatform::THostedShowPlatform(uint32_t hostWindow)
    : m_hostWindow(hostWindow)
    , m_hostWatch(std::make_unique<desktop::ForeignWindowWatch>(hostWindow))
    , m_screenShare(std::make_unique<desktop::ScreenShare>())
{
}

THostedShowPlatform::~THostedShowPlatform()
{
    // The show's window is a child of the stand-in until QWidget's
    // destructor has destroyed it; the stand-in goes after that.
    if (m_host)
        m_host->deleteLater();
}

void THostedShowPlatform::Attach(QWidget *primary)
{
    const std::optional<QSize> size = m_hostWatch->Size();
    if (!size) {
        // No such window to draw in: nothing shows, and the first look at
        // the host ends the run.
        primary->setAttribute(Qt::WA_DontShowOnScreen);
        return;
    }
    m_host = QWindow::fromWinId(m_hostWindow);
    primary->winId(); // the native window, which becomes the host's child
    if (primary->windowHandle())
        primary->windowHandle()->setParent(m_host);
    primary->setGeometry(0, 0, size->width(), size->height());
}

void THostedShowPlatform::WindowRecreated(QWidget *primary)
{
    // A child of the host falls out of it with its old native window.
    if (m_host && primary->windowHandle() && primary->windowHandle()->parent() != m_host)
        primary->windowHandle()->setParent(m_host);
}

int32_t THostedShowPlatform::ScreenNumber() const
{
    return m_screenShare->ScreenNumber();
}

bool THostedShowPlatform::TakeMusic()
{
    return m_screenShare->TakeMusic();
}

bool THostedShowPlatform::FollowHost(QWidget *primary)
{
    const std::optional<QSize> size = m_hostWatch->Size();
    if (!size)
        return false;
    if (*size != primary->size() || primary->pos() != QPoint(0, 0))
        primary->setGeometry(0, 0, size->width(), size->height());
    return true;
}
