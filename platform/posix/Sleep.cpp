#include "Sleep.h"

#include "MonotonicDeadline.h"

#include <sched.h>

namespace sys {

void Sleep(unsigned milliseconds) {
    if (milliseconds == 0)
        sched_yield();
    else
        SleepUntil(MonotonicAfter(milliseconds));
}

} // namespace sys
