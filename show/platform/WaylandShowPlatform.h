// The show on a Wayland desktop: one full-screen window on each output,
// asked of the compositor through the shell. Nothing can grab the input on
// Wayland, so the show ends when another window takes the keyboard (a
// compositor shortcut such as Alt+Tab is the user's input), and when the
// compositor shows none of its windows for a while (under a lock screen or
// a blanked screen). No X11 call is made: the desktop's own idle and lock go
// on as the compositor keeps them.
#pragma once

#include "ShowPlatform.h"

#include <QObject>

class QTimer;

class TWaylandShowPlatform : public QObject, public TShowPlatform {
    Q_OBJECT

public:
    explicit TWaylandShowPlatform(TSaverSystem &system);
    ~TWaylandShowPlatform() override;

    Qt::WindowFlags WindowFlags() const override;
    void Attach(QWidget *primary) override;
    void Cover(QWidget *window, QScreen *screen) override;
    void Begin(QWidget *primary, std::function<void()> lostFocus) override;
    void End() override;

private:
    void FocusMayHaveGone();
    void CheckSeen();

    TSaverSystem &m_system;
    std::function<void()> m_lostFocus;
    // Focus moving between the show's own windows passes through no window
    // for a moment: a loss counts when it lasts.
    QTimer *m_focusCheck;
    // Under a lock screen that tells nobody (swaylock), the show may even
    // keep the keyboard: the compositor no longer showing its windows ends it.
    QTimer *m_seenCheck;
    int m_unseenChecks = 0;
    bool m_hadFocus = false;
    bool m_begun = false;
};
