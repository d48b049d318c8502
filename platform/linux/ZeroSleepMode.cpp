#include "ZeroSleepMode.h"

#include <cstdio>

namespace sys {

long RunnableTasks(const char* loadavg) {
    long runnable = 0;
    long total = 0;
    if (std::sscanf(loadavg, "%*f %*f %*f %ld/%ld", &runnable, &total) != 2 || runnable < 1)
        return -1;
    return runnable;
}

ZeroSleepMode ZeroSleepChooser::Sample(long runnable) {
    if (runnable < 0 || runnable > processors_) {
        mode_ = ZeroSleepMode::Nap;
        quietSamples_ = 0;
    } else if (mode_ == ZeroSleepMode::Nap && ++quietSamples_ >= QuietSamplesBeforeYield) {
        mode_ = ZeroSleepMode::Yield;
        quietSamples_ = 0;
    }
    return mode_;
}

} // namespace sys
