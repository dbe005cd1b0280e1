// The show window: covers the primary screen with the browser, walks the
// Web list on the page timer, plays the background music, puts a window with
// pages of its own on every other screen, and ends on the input that the
// exit conditions count. Where its windows live (X11, Wayland, xscreensaver's
// window) is the show platform's affair.
#pragma once

#include "show/logic/InputFilter.h"
#include "show/logic/PageCycle.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QMessageBox;
class QScreen;
class QStatusBar;
class QTimer;
class QWindow;
class TEmbeddedWB;
class TPageWalker;
class TSaverSystem;
class TScreenWindow;
class TShowPlatform;

// The show's page state: the item shown last and the two tick counters.
extern TPageCycle ShowCycle;
// Mouse moves still tolerated before a move asks to end the show.
extern int32_t MouseMoveTolerance;

class TWebFullscreenForm : public QWidget {
    Q_OBJECT

public:
    // system: the desktop's screen-saver side, which outlives the window.
    explicit TWebFullscreenForm(TSaverSystem &system, QWidget *parent = nullptr);
    ~TWebFullscreenForm() override;

    QStatusBar *StatusBar1;
    QTimer *Timer1;
    TEmbeddedWB *IE1 = nullptr;
    // Runs from the window's creation on; its ticks re-arm the mouse
    // tolerance. Read at each input rather than ticked (MouseTimerTicked),
    // so that it wakes nothing while nobody touches the mouse.
    QElapsedTimer MouseTimer;
    // In xscreensaver's window (HostWindow): follows the window's size and
    // ends the run when the window has gone.
    QTimer *HostTimer;
    // In xscreensaver's window, for a process that does not play the music:
    // takes the music over when the process that played it has ended.
    QTimer *MusicTimer;

    static constexpr int kHostTimerInterval = 250;
    static constexpr int kMusicTimerInterval = 1000;

    void FormShow();
    void FormClose();
    void Timer1Timer();
    void NextPage();
    void RequestClose();
    void MouseTimerTimer();
    void HostTimerTimer();
    void MusicTimerTimer();
    // The input filter; true when the event is swallowed.
    bool ApplicationEvents1Message(QObject *watched, QEvent *event);

    // The windows on the other screens, while the show runs.
    const std::vector<std::unique_ptr<TScreenWindow>> &ScreenWindows() const { return m_screens; }

    // The existing browser, or a new one given to this window; nullptr when
    // the engine cannot start (after telling the user).
    TEmbeddedWB *CreateWebBrowser(TEmbeddedWB *Existing);
    static void StartSaverMusic();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A window on every screen but the primary, each placed over its screen.
    void CoverScreens();
    void UncoverScreen(QScreen *screen);
    int32_t FreeScreenNumber() const;
    // True for the show's own windows (the primary and the other screens').
    bool IsShowWindow(QObject *object) const;
    // True for input at any window of the program while the show runs.
    static bool IsShowInput(QObject *object);
    // Ends a drag of a page (child: an object just given a parent) once it runs.
    static void RefuseDrag(QObject *child);

    TSaverSystem &m_system;
    std::unique_ptr<TShowPlatform> m_platform;
    TPageWalker *m_walker;
    // Mouse-timer ticks counted so far.
    int64_t m_mouseTicksCounted = 0;
    bool m_shown = false;
    bool m_closed = false;
    // True while the show starts (FormShow), and the show was asked to end
    // meanwhile.
    bool m_starting = false;
    bool m_endWhenStarted = false;
    // The message of an engine that cannot start, while it shows.
    QPointer<QMessageBox> m_failureBox;
    std::vector<std::unique_ptr<TScreenWindow>> m_screens;
};
