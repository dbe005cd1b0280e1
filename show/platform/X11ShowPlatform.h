// The show on an X11 desktop: windows the window manager leaves alone, one
// over each screen, the keyboard and the pointer grabbed, the X server's own
// saver suspended while the show runs.
#pragma once

#include "ShowPlatform.h"

class TInputGrab;

class TX11ShowPlatform : public TShowPlatform {
public:
    explicit TX11ShowPlatform(TSaverSystem &system) : m_system(system) {}
    ~TX11ShowPlatform() override;

    Qt::WindowFlags WindowFlags() const override;
    void Attach(QWidget *primary) override;
    void Cover(QWidget *window, QScreen *screen) override;
    void Begin(QWidget *primary, std::function<void()> lostFocus) override;
    void End() override;
    void WindowRecreated(QWidget *primary) override;

private:
    TSaverSystem &m_system;
    TInputGrab *m_inputGrab = nullptr;
    bool m_begun = false;
};
