/*
 * Polls the clock on a thread of its own until the destructor raises the stop flag and joins it.
 */
#include "PollWorker.h"

#include "ClockProbe.h"
#include "LocalTime.h"
#include "Records.h"
#include "Sleep.h"

namespace bench {

PollWorker::PollWorker() : thread_([this] { Run(); }) {}

PollWorker::~PollWorker() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
}

void PollWorker::Run() {
    SetReader(Reader::Other);
    TimeOfDay last = sys::LocalTime();
    while (!stop_.load(std::memory_order_relaxed)) {
        sys::Sleep(1);
        const TimeOfDay now = sys::LocalTime();
        // The minute is compared too, so a gap of exactly one minute still counts as a change.
        if (now.Second != last.Second || now.Minute != last.Minute) {
            pollEdges.Add(RealtimeNs(), 1);
            last = now;
        }
    }
}

} // namespace bench
