#include "Sleep.h"

#include "EdgePath.h"

#include "MonotonicDeadline.h"
#include "ZeroSleepMode.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <ctime>

namespace sys {

namespace {

// How often a sleeping thread counts the machine's runnable tasks. A count costs one read of
// /proc/loadavg, some 5 to 20 us, between two passes of the loop and never inside a tick: at most
// a fifth of a percent of the loop's time. A load that starts is met within 10 ms and the slice
// the last yield gave away.
constexpr long SampleEveryNs = 10000000L;
// The most the kernel may add to a nap. With its default of 50 us, naps under two CPU-bound
// processes came back 56 us late at p50; with 10 us, 24 us. Below some 2 us the kernel finds the
// zero-length sleep already over and returns without sleeping, and the thread, never having left
// the run queue, waits behind those processes as a yielding one does.
constexpr unsigned long NapSlackNs = 10000;

long RunnableTasksNow() {
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    return RunnableTasks(text);
}

bool NotBefore(const timespec& now, const timespec& when) {
    return now.tv_sec > when.tv_sec || (now.tv_sec == when.tv_sec && now.tv_nsec >= when.tv_nsec);
}

// Each thread samples and chooses on its own. The coarse clock suffices for "every so often" and
// costs a few nanoseconds a pass.
class ZeroSleeper {
  public:
    void Sleep() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        if (NotBefore(now, nextSample_)) {
            chooser_.Sample(RunnableTasksNow());
            nextSample_ = now;
            nextSample_.tv_nsec += SampleEveryNs;
            if (nextSample_.tv_nsec >= 1000000000L) {
                nextSample_.tv_nsec -= 1000000000L;
                ++nextSample_.tv_sec;
            }
        }
        if (chooser_.Mode() == ZeroSleepMode::Yield) {
            sched_yield();
            return;
        }
        if (!slackSet_) {
            prctl(PR_SET_TIMERSLACK, NapSlackNs, 0, 0, 0);
            slackSet_ = true;
        }
        const timespec none{0, 0};
        nanosleep(&none, nullptr);
    }

  private:
    ZeroSleepChooser chooser_{UsableProcessors()};
    timespec nextSample_{};
    bool slackSet_ = false;
};

} // namespace

EDGE_PATH void Sleep(unsigned milliseconds) {
    if (milliseconds == 0) {
        thread_local ZeroSleeper sleeper;
        sleeper.Sleep();
    } else {
        SleepUntil(MonotonicAfter(milliseconds));
    }
}

} // namespace sys
