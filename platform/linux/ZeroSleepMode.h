#pragma once

namespace sys {

// How a zero-length sleep gives way. A thread that yields stays runnable: on a machine with more
// runnable threads than processors, the kernel's fair scheduler hands each yield's processor to a
// CPU-bound process for a whole slice (some 3.4 ms on our 2-core benchmark machine). A thread that
// sleeps, even for no time at all, wakes with the scheduler's preference for woken threads and
// preempts such a process within tens of microseconds. Where nothing competes, though, a yield
// comes back within a microsecond or two, and the shortest real sleep takes some 20 us.
enum class ZeroSleepMode { Yield, Nap };

// The number of runnable tasks in the text of /proc/loadavg ("0.61 0.43 0.30 3/187 4521": 3), the
// reading thread among them; -1 where the text does not have that form. Whatever the locale.
long RunnableTasks(const char* loadavg);

// The processors the calling thread may run on: its affinity mask, which taskset, a cpuset or a
// container may have narrowed to fewer than the machine has online. At least 1.
long UsableProcessors();

// Picks the mode from samples of the machine's runnable tasks, taken every so often by the thread
// that sleeps. It naps from the first sample with more runnable tasks than processors, since a
// yield that meets competition costs milliseconds where a needless nap costs tens of
// microseconds; an unreadable count is taken as competition for the same reason. It yields again
// only once a row of samples has shown none, so that a load that pauses briefly (a compiler
// reading its next file) does not send it back to yielding meanwhile.
class ZeroSleepChooser {
  public:
    static constexpr int QuietSamplesBeforeYield = 20;

    explicit ZeroSleepChooser(long processors) : processors_(processors) {}
    // runnable: from RunnableTasks, the sampling thread counted.
    ZeroSleepMode Sample(long runnable);
    ZeroSleepMode Mode() const { return mode_; }

  private:
    long processors_;
    ZeroSleepMode mode_ = ZeroSleepMode::Yield;
    int quietSamples_ = 0;
};

} // namespace sys
