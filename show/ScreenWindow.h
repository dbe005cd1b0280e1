// The show on one screen besides the primary: a window of its own with its
// own browser, status bar and page timer, walking the Web list from its own
// place in it. The primary window plays the music and ends the show.
#pragma once

#include "show/logic/PageCycle.h"

#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cstdint>

class QStatusBar;
class QTimer;
class TEmbeddedWB;
class TPageWalker;

class TScreenWindow : public QWidget {
    Q_OBJECT

public:
    // screenNumber: how many items on from the primary's first the list
    // order starts here.
    TScreenWindow(QScreen *screen, int32_t screenNumber, Qt::WindowFlags flags);
    ~TScreenWindow() override;

    QScreen *Screen() const { return m_screen; }
    int32_t ScreenNumber() const { return m_screenNumber; }

    // Starts the pages; a browser that cannot start here leaves the window
    // black (the primary window tells the user why).
    void StartPages();
    void StopPages();

    // For the tests: the browser, once the pages have started.
    TEmbeddedWB *Browser() const { return m_browser; }

private:
    QPointer<QScreen> m_screen;
    int32_t m_screenNumber;
    QStatusBar *m_statusBar;
    QTimer *m_pageTimer;
    TPageCycle m_cycle;
    TPageWalker *m_walker;
    TEmbeddedWB *m_browser = nullptr;
};
