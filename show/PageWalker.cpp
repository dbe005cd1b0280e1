#include "PageWalker.h"

#include "CopyView.h"
#include "browser/EmbeddedWB.h"
#include "copies/CopySite.h"
#include "copies/PageCopies.h"
#include "copies/logic/CopyRules.h"
#include "core/BrixScreensaverClass.h"

#include <QDateTime>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>

namespace {

constexpr int kPageTimerMs = 100;
// The most page-timer ticks slept through at once: a minute.
constexpr int32_t kMostIdleTicks = 600;
// How long a page has shown before its copy is taken: not its first blank
// frame, nor a page still painting. At most half its display time.
constexpr int kCopyAfterMs = 3000;

} // namespace

TPageWalker::TPageWalker(TPageCycle &cycle, QTimer *timer, int32_t screenNumber, QObject *parent)
    : QObject(parent)
    , m_cycle(cycle)
    , m_timer(timer)
    , m_screenNumber(screenNumber)
{
    m_timer->setInterval(kPageTimerMs);
    // A sleep through many ticks must end on its tick, not a few percent
    // early or late.
    m_timer->setTimerType(Qt::PreciseTimer);
}

void TPageWalker::Start()
{
    m_cycle.PageLoading = 0;
    if (m_browser)
        m_browser->Tag = 0;
    m_cycle.PageShowTicks = -1;
    m_ticksSlept = 0;
    m_timer->setInterval(kPageTimerMs);
    m_timer->start();
}

void TPageWalker::Stop()
{
    m_timer->stop();
}

void TPageWalker::Tick()
{
    if (m_browser)
        m_cycle.PageLoading = m_browser->Tag;
    CountIdleTicks(m_cycle, m_ticksSlept);
    m_ticksSlept = 0;
    const bool loading = m_cycle.PageLoading == 1;
    if (PageTimerTick(m_cycle, SaverSetting.WebInterval, SaverSetting.WebMaxInterval) == TPageTickAction::NextPage) {
        if (loading && CopiesOn() && copies::IsWebAddress(m_cycle.CurrentWebPage)) {
            // The load limit passed: the page is out of reach. Without a
            // copy the next page comes now, as ever: the wait was the limit.
            m_browser->Stop();
            PageUnreachable(/*afterLoadLimit=*/true);
        } else {
            NextPage();
        }
    }
    // While a page shows, nothing is due before its time is up: the timer
    // sleeps through those ticks instead of waking ten times a second.
    m_ticksSlept = IdleTicks(m_cycle, SaverSetting.WebInterval, kMostIdleTicks);
    m_timer->setInterval((m_ticksSlept + 1) * kPageTimerMs);
}

void TPageWalker::NextPage()
{
    // Screens side by side start apart in the list.
    const int32_t index = m_firstPageChosen
        ? ChooseNextPage(SaverSetting.WebItems, m_cycle.CurrentWebPage, SaverSetting.WebRandom)
        : ChooseFirstPage(SaverSetting.WebItems, SaverSetting.WebRandom, m_screenNumber);
    if (index < 0 || !m_browser)
        return;
    m_firstPageChosen = true;
    StartLoading(m_cycle, SaverSetting.WebItems, index);
    ++m_visit;
    m_unreachable = false;
    m_browser->Tag = m_cycle.PageLoading;
    if (SaverSetting.WebOffline && CopiesOn() && copies::IsWebAddress(m_cycle.CurrentWebPage)) {
        // Offline a web page shows from its copy alone: nothing is asked of
        // the network.
        PageUnreachable();
        return;
    }
    // Before the navigation: the page is laid out at its zoom as it commits,
    // and keeps it through its redirects.
    m_browser->SetZoomPercent(SaverZooms.PercentFor(m_cycle.CurrentWebPage));
    m_browser->Navigate(m_cycle.CurrentWebPage);
}

void TPageWalker::DocumentComplete()
{
    m_cycle.PageLoading = 0;
    if (m_browser)
        m_browser->Tag = 0;
    if (m_unreachable || !m_browser)
        return;
    m_passedOver = 0;
    ShowBrowser();
    TakeCopySoon();
}

void TPageWalker::NavigateError()
{
    if (CopiesOn() && copies::IsWebAddress(m_cycle.CurrentWebPage) && m_cycle.PageLoading == 1)
        PageUnreachable();
}

bool TPageWalker::CopiesOn() const
{
    return SaverSetting.WebCopies && m_copies && m_copyView && m_browser;
}

void TPageWalker::ShowBrowser()
{
    if (m_copyView && !m_copyView->isHidden()) {
        m_copyView->hide();
        m_browser->show();
    }
}

void TPageWalker::PageUnreachable(bool afterLoadLimit)
{
    m_unreachable = true;
    // What the browser holds (the page that could not be shown, or offline
    // the page before) is unloaded while a copy or black shows in its
    // place: nothing of it runs or fetches under the copy.
    QWebEngineView *view = m_browser->View();
    const QSize size = view->size() * view->devicePixelRatio();
    const auto copy = m_copies->Take(m_cycle.CurrentWebPage, size);
    if (!copy && afterLoadLimit) {
        m_passedOver = 0;
        NextPage();
        return;
    }
    const int32_t itemCount = static_cast<int32_t>(SaverSetting.WebItems.size());
    switch (WhenUnreachable(copy.has_value(), m_passedOver + 1, static_cast<size_t>(itemCount))) {
    case TUnreachableAction::ShowCopy:
        m_passedOver = 0;
        m_browser->hide();
        m_browser->Unload();
        m_copyView->ShowCopy(copy->picture,
                             QString::fromStdString(copies::AgeNote(copy->copied.toSecsSinceEpoch(),
                                                                    QDateTime::currentSecsSinceEpoch())));
        break;
    case TUnreachableAction::PassOver: {
        ++m_passedOver;
        // After the browser's events of this item are through.
        const uint64_t visit = m_visit;
        QTimer::singleShot(0, this, [this, visit] {
            if (visit == m_visit && m_browser && m_timer->isActive())
                NextPage();
        });
        return;
    }
    case TUnreachableAction::RestBlack:
        // No item of the round could show: black for this item's time,
        // then each is tried again in its turn.
        m_passedOver = 0;
        m_browser->hide();
        m_browser->Unload();
        m_copyView->ShowBlack();
        break;
    }
    // Shown for the item's time from now.
    m_cycle.PageLoading = 0;
    m_cycle.PageShowTicks = 0;
    m_browser->Tag = 0;
}

void TPageWalker::TakeCopySoon()
{
    if (!CopiesOn() || !copies::IsWebAddress(m_cycle.CurrentWebPage))
        return;
    const int afterMs = std::clamp(SaverSetting.WebInterval * 500, 200, kCopyAfterMs);
    const uint64_t visit = m_visit;
    QTimer::singleShot(afterMs, this, [this, visit] {
        // Still this item's page, shown, and of the site the list names
        // (a frame of another site in it included: the page is the one the
        // user listed, and its copy shows it as it showed).
        if (visit != m_visit || m_unreachable || !m_browser || !m_timer->isActive() || m_browser->isHidden()
            || !copies::MayKeepAsCopy(m_cycle.CurrentWebPage, m_browser->LocationURL()))
            return;
        m_copies->Save(m_cycle.CurrentWebPage, m_browser->Snapshot());
    });
}
