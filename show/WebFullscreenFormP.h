// The show window: covers the screen with the browser, walks the Web list on
// the page timer, plays the background music, and ends on the input that
// the exit conditions count.
#pragma once

#include "show/logic/InputFilter.h"
#include "show/logic/PageCycle.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QStatusBar;
class QTimer;
class QWindow;
class TEmbeddedWB;
class TInputGrab;
class TSaverSystem;

namespace platform {
class ForeignWindowWatch;
class ScreenShare;
}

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

    // The existing browser, or a new one wired to this window; nullptr when
    // the engine cannot start (after telling the user).
    TEmbeddedWB *CreateWebBrowser(TEmbeddedWB *Existing);
    static void ApplyWebOptions(TEmbeddedWB *Browser);
    static void StartSaverMusic();

    void IE1NewWindow2(bool &Cancel);
    void IE1StatusTextChange(const std::string &Text);
    void IE1DocumentComplete();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the show draws into xscreensaver's window, which owns the
    // screens, the input and the cursor.
    static bool IsHosted();
    void CoverScreens();
    void EmbedInHost();
    bool IsShowWindow(QObject *object) const;

    void UncoverScreen(QScreen *screen);
    // Where the pages' own storage stays from run to run.
    QString PageStorageFolder() const;

    TSaverSystem &m_system;
    // Page-timer ticks the current timeout stands for besides its own.
    int32_t m_ticksSlept = 0;
    // Mouse-timer ticks counted so far.
    int64_t m_mouseTicksCounted = 0;
    bool m_shown = false;
    bool m_closed = false;
    bool m_firstPageChosen = false;
    // A black window over one screen other than the primary while the show runs.
    struct TScreenCover {
        QPointer<QScreen> screen;
        std::unique_ptr<QWidget> window;
    };
    std::vector<TScreenCover> m_blackouts;
    // The keyboard and the pointer, held while the show shows (not in
    // xscreensaver's window, which holds them itself).
    TInputGrab *m_inputGrab = nullptr;
    // xscreensaver's window: its stand-in, a watch on it, and what the show
    // processes of the other monitors share with this one.
    QWindow *m_host = nullptr;
    std::unique_ptr<platform::ForeignWindowWatch> m_hostWatch;
    std::unique_ptr<platform::ScreenShare> m_screenShare;
};
