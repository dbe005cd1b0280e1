// Thread priority levels mapped onto what Linux lets a process do.
#ifndef MPEGDLL_PRIORITY_H
#define MPEGDLL_PRIORITY_H

#include <sys/types.h>

namespace mpegdll {

// The nice value a level asks for, given the nice value of normal (the
// value the playing thread starts with). Levels between the named ones
// round towards normal; IDLE and below ask for 19 under SCHED_IDLE.
int niceForLevel(int level, int normal_nice);
bool levelIsIdle(int level);

// Applies a level to a thread of this process. Levels above normal need
// privilege (CAP_SYS_NICE or RLIMIT_NICE); without it the thread runs at
// normal instead.
void applyPriority(pid_t tid, int level, int normal_nice);

// The calling thread's id and nice value.
pid_t currentThreadId();
int currentNice();

} // namespace mpegdll

#endif
