/*
 * Maps the library's priority levels onto a Linux scheduling policy and nice value, and applies
 * them to one thread by its kernel id. niceStep gives an offset from the normal nice value,
 * niceForLevel clamps the sum to -20..19 (19 for idle levels), and applyPriority moves into or out
 * of SCHED_IDLE before setting the nice value.
 */
#include "Priority.h"

#include "mpegdll.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mpegdll {

namespace {

int niceStep(int level)
{
    if (level <= MPEGDLL_PRIORITY_LOWEST)
        return 10;
    if (level == MPEGDLL_PRIORITY_BELOW_NORMAL)
        return 5;
    if (level == MPEGDLL_PRIORITY_NORMAL)
        return 0;
    if (level == MPEGDLL_PRIORITY_ABOVE_NORMAL)
        return -5;
    // Levels from 3 to 14 count as HIGHEST.
    if (level < MPEGDLL_PRIORITY_TIME_CRITICAL)
        return -10;
    return -20;
}

} // namespace

bool levelIsIdle(int level)
{
    return level <= MPEGDLL_PRIORITY_IDLE;
}

int niceForLevel(int level, int normal_nice)
{
    if (levelIsIdle(level))
        return 19;
    return std::clamp(normal_nice + niceStep(level), -20, 19);
}

void applyPriority(pid_t tid, int level, int normal_nice)
{
    sched_param param {};
    const int policy = sched_getscheduler(tid);
    if (levelIsIdle(level)) {
        if (policy != SCHED_IDLE)
            sched_setscheduler(tid, SCHED_IDLE, &param);
    } else if (policy == SCHED_IDLE) {
        // Leaving SCHED_IDLE needs privilege unless RLIMIT_NICE allows it.
        sched_setscheduler(tid, SCHED_OTHER, &param);
    }
    const int nice = niceForLevel(level, normal_nice);
    // Only a refused lowering falls back: with normal 0, HIGHEST asks for -10 and on EPERM gets 0.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && nice < normal_nice &&
        (errno == EPERM || errno == EACCES))
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), normal_nice);
}

pid_t currentThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

int currentNice()
{
    // getpriority may return -1 as a valid value, so only errno tells a failure, which counts as
    // 0.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}

} // namespace mpegdll
