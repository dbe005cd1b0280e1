// Walks one browser through the Web list on a page timer: the first item
// for its screen, each page kept its time after it loaded, a page that does
// not load given up at the load limit. Each screen of the show has one.
#pragma once

#include "show/logic/PageCycle.h"

#include <QObject>

#include <cstdint>

class QTimer;
class TCopyView;
class TEmbeddedWB;
class TPageCopies;

class TPageWalker : public QObject {
    Q_OBJECT

public:
    // cycle and timer outlive the walker; screenNumber: how many items
    // further on the list order starts for this screen.
    TPageWalker(TPageCycle &cycle, QTimer *timer, int32_t screenNumber, QObject *parent = nullptr);

    // The browser the pages go to; nullptr while there is none.
    void SetBrowser(TEmbeddedWB *browser) { m_browser = browser; }
    // Where a web page out of reach shows its last good copy (in the
    // browser's place), and the store of the copies; without them an item
    // out of reach shows black for its time, as ever.
    void SetCopies(TPageCopies *copies, TCopyView *view)
    {
        m_copies = copies;
        m_copyView = view;
    }
    // The first page is loaded at the first tick.
    void Start();
    void Stop();
    // One tick of the page timer.
    void Tick();
    void NextPage();
    // The browser's page has finished loading, successfully or not.
    void DocumentComplete();
    // The browser's page could not be shown (comes before DocumentComplete).
    void NavigateError();

private:
    bool CopiesOn() const;
    // The current item cannot be shown: its copy, the next item, or black
    // (never after its load limit, which was wait enough).
    void PageUnreachable(bool afterLoadLimit = false);
    void ShowBrowser();
    void TakeCopySoon();

    TPageCycle &m_cycle;
    QTimer *m_timer;
    TEmbeddedWB *m_browser = nullptr;
    int32_t m_screenNumber;
    // Page-timer ticks the current timeout stands for besides its own.
    int32_t m_ticksSlept = 0;
    bool m_firstPageChosen = false;
    TPageCopies *m_copies = nullptr;
    TCopyView *m_copyView = nullptr;
    // Items passed over in a row for want of a copy.
    int32_t m_passedOver = 0;
    // One more for each item gone to: what was due for an earlier one is not done.
    uint64_t m_visit = 0;
    // The current item could not be shown.
    bool m_unreachable = false;
};
