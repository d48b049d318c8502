#include "ZeroSleepMode.h"

#include <sched.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace sys {

namespace {

// Past the next whitespace-separated field of text and the spaces after it.
const char* SkipField(const char* text, const char* end) {
    while (text != end && *text != ' ')
        ++text;
    while (text != end && *text == ' ')
        ++text;
    return text;
}

} // namespace

// Read without the C library's number parsing, which follows the program's locale: where the
// toolkit has set a decimal comma (de_DE, fr_FR...), "0.61" would stop a scanf at its point and
// every sample would look like competition.
long RunnableTasks(const char* loadavg) {
    const char* const end = loadavg + std::strlen(loadavg);
    const char* field = loadavg;
    for (int averages = 0; averages < 3; ++averages)
        field = SkipField(field, end);
    long runnable = 0;
    long total = 0;
    const auto first = std::from_chars(field, end, runnable);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != '/')
        return -1;
    if (std::from_chars(first.ptr + 1, end, total).ec != std::errc() || runnable < 1)
        return -1;
    return runnable;
}

long UsableProcessors() {
    // The mask's size is the kernel's, which may exceed the C library's default of 1024
    // processors: grow the set until the kernel takes it.
    for (int processors = CPU_SETSIZE; processors <= (1 << 22); processors *= 2) {
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        cpu_set_t* set = CPU_ALLOC(processors);
        if (!set)
            break;
        const int got = sched_getaffinity(0, size, set);
        const long count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0)
            return count;
        if (errno != EINVAL)
            break;
    }
    return 1;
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
