// The show inside xscreensaver's window: xscreensaver owns the screens, the
// input, the cursor and the X server's saver, and starts one process a
// monitor. The window follows xscreensaver's and the run ends when it goes;
// the processes share out the screen numbers and the music.
#pragma once

#include "ShowPlatform.h"

#include <memory>

class QWindow;

namespace desktop {
class ForeignWindowWatch;
class ScreenShare;
}

class THostedShowPlatform : public TShowPlatform {
public:
    explicit THostedShowPlatform(uint32_t hostWindow);
    ~THostedShowPlatform() override;

    Qt::WindowFlags WindowFlags() const override { return Qt::Window; }
    void Attach(QWidget *primary) override;
    bool EveryScreen() const override { return false; }
    void Cover(QWidget *, QScreen *) override {}
    void Begin(QWidget *, std::function<void()>) override {}
    void End() override {}
    void WindowRecreated(QWidget *primary) override;
    bool InputEndsShow() const override { return false; }
    int32_t ScreenNumber() const override;
    bool TakeMusic() override;
    bool FollowHost(QWidget *primary) override;
    bool HasHost() const override { return true; }

private:
    uint32_t m_hostWindow;
    // xscreensaver's window: its stand-in and a watch on it.
    QWindow *m_host = nullptr;
    std::unique_ptr<desktop::ForeignWindowWatch> m_hostWatch;
    std::unique_ptr<desktop::ScreenShare> m_screenShare;
};
