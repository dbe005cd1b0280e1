// Walks one browser through the Web list on a page timer: the first item
// for its screen, each page kept its time after it loaded, a page that does
// not load given up at the load limit. Each screen of the show has one.
#pragma once

#include "show/logic/PageCycle.h"

#include <QObject>

#include <cstdint>

class QTimer;
class TEmbeddedWB;

class TPageWalker : public QObject {
    Q_OBJECT

public:
    // cycle and timer outlive the walker; screenNumber: how many items
    // further on the list order starts for this screen.
    TPageWalker(TPageCycle &cycle, QTimer *timer, int32_t screenNumber, QObject *parent = nullptr);

    // The browser the pages go to; nullptr while there is none.
    void SetBrowser(TEmbeddedWB *browser) { m_browser = browser; }
    // The first page is loaded at the first tick.
    void Start();
    void Stop();
    // One tick of the page timer.
    void Tick();
    void NextPage();
    // The browser's page has finished loading, successfully or not.
    void DocumentComplete();

private:
    TPageCycle &m_cycle;
    QTimer *m_timer;
    TEmbeddedWB *m_browser = nullptr;
    int32_t m_screenNumber;
    // Page-timer ticks the current timeout stands for besides its own.
    int32_t m_ticksSlept = 0;
    bool m_firstPageChosen = false;
};
