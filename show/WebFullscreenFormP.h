// The show window: covers the screen with the browser, walks the Web list on
// the page timer, plays the background music, and ends on the input that
// the exit conditions count.
#pragma once

#include "show/logic/InputFilter.h"
#include "show/logic/PageCycle.h"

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
class TSaverSystem;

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
    QTimer *MouseTimer;

    void FormShow();
    void FormClose();
    void Timer1Timer();
    void NextPage();
    void RequestClose();
    void MouseTimerTimer();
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
    void CoverScreens();
    void GrabInput();
    bool IsShowWindow(QObject *object) const;

    void UncoverScreen(QScreen *screen);

    TSaverSystem &m_system;
    // Page-timer ticks the current timeout stands for besides its own.
    int32_t m_ticksSlept = 0;
    bool m_shown = false;
    bool m_closed = false;
    // A black window over one screen other than the primary while the show runs.
    struct TScreenCover {
        QPointer<QScreen> screen;
        std::unique_ptr<QWidget> window;
    };
    std::vector<TScreenCover> m_blackouts;
};
