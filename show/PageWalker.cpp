#include "PageWalker.h"

#include "core/BrixScreensaverClass.h"
#include "browser/EmbeddedWB.h"

#include <QTimer>

namespace {

constexpr int kPageTimerMs = 100;
// The most page-timer ticks slept through at once: a minute.
constexpr int32_t kMostIdleTicks = 600;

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
    if (PageTimerTick(m_cycle, SaverSetting.WebInterval, SaverSetting.WebMaxInterval) == TPageTickAction::NextPage)
        NextPage();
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
    m_browser->Tag = m_cycle.PageLoading;
    m_browser->Navigate(m_cycle.CurrentWebPage);
}

void TPageWalker::DocumentComplete()
{
    m_cycle.PageLoading = 0;
    if (m_browser)
        m_browser->Tag = 0;
}
