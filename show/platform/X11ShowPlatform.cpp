#include "X11ShowPlatform.h"

#include "InputGrab.h"
#include "core/SaverPassword.h"
#include "core/BrixScreensaverClass.h"
#include "desktop/ShellOverview.h"

#include <QScreen>
#include <QWidget>

TX11ShowPlatform::~TX11ShowPlatform()
{
    End();
}

Qt::WindowFlags TX11ShowPlatform::WindowFlags() const
{
    return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
}

void TX11ShowPlatform::Attach(QWidget *)
{
    // GNOME Shell would draw the show inside its overview.
    desktop::CloseShellOverview();
}

void TX11ShowPlatform::Cover(QWidget *window, QScreen *screen)
{
    window->setGeometry(screen->geometry());
}

void TX11ShowPlatform::Begin(QWidget *primary, std::function<void()>)
{
    // Nothing takes the keyboard from a grab: no focus to lose.
    if (!m_inputGrab)
        m_inputGrab = new TInputGrab(primary);
    m_inputGrab->Hold();
    SetSaverRunning(m_system, false, !SaverSetting.ShowCursor);
    m_begun = true;
}

void TX11ShowPlatform::End()
{
    if (m_inputGrab)
        m_inputGrab->Release();
    if (m_begun)
        SetSaverRunning(m_system, true, true);
    m_begun = false;
}

void TX11ShowPlatform::WindowRecreated(QWidget *)
{
    // The grab went with the old native window.
    if (m_inputGrab)
        m_inputGrab->TakeAgain();
}
