#include "ClockProbe.h"
#include "Floor.h"
#include "Records.h"
#include "Sleep.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A report, stripped of the toolkit: the worker writes to an eventfd and waits; Qt's event loop on
// the main thread sleeps in poll() on that eventfd; the answer comes back through a mutex and a
// condition variable (platform/qt/MainThread.cpp). Here the same calls, without the event loop's
// dispatch and the window.

namespace bench {

namespace {

constexpr std::int64_t NsPerMs = 1000000;
constexpr std::int64_t SpanNs = 2000 * NsPerMs; // twice, before and after the run
// The main thread idles between round trips, as it does between ticks: the longer it has slept, the
// slower it wakes (on a virtual machine the host takes its processor away), so the pause is long
// against a wake-up, yet short enough for hundreds of round trips. The spread keeps the round trips
// from locking onto any period of the machine's.
constexpr std::int64_t PauseNs = 5 * NsPerMs;
constexpr std::int64_t SpreadNs = NsPerMs;

struct Rendezvous {
    int eventFd = -1;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool stop = false;
    std::int64_t noticedNs = 0;
    std::int64_t answeredNs = 0;
};

void Wake(int eventFd) {
    const std::uint64_t one = 1;
    while (write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// The worker's side of one round trip: stamps, wakes the main thread and waits for its answer.
void RoundTrip(Rendezvous& r, std::vector<double>& reportUs, std::vector<double>& backUs) {
    const std::int64_t asked = RealtimeNs();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.done = false;
    Wake(r.eventFd);
    r.answered.wait(lock, [&r] { return r.done; });
    const std::int64_t back = RealtimeNs();
    reportUs.push_back(static_cast<double>(r.noticedNs - asked) / 1000.0);
    backUs.push_back(static_cast<double>(back - r.answeredNs) / 1000.0);
}

void Finish(Rendezvous& r) {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.stop = true;
    Wake(r.eventFd);
}

// Reads and yields as the worker does until the round trip is due; then makes it.
void Ask(Rendezvous& r, std::vector<double>& reportUs, std::vector<double>& backUs) {
    SetReader(Reader::Other);
    const std::int64_t end = RealtimeNs() + SpanNs;
    std::int64_t next = RealtimeNs() + PauseNs;
    for (std::int64_t i = 0; next < end; ++i) {
        while (RealtimeNs() < next)
            sys::Sleep(0);
        RoundTrip(r, reportUs, backUs);
        next = RealtimeNs() + PauseNs + (i * 379 * 1000) % SpreadNs;
    }
    Finish(r);
}

// The main thread's side: sleeps in poll() until woken, stamps, answers.
void Answer(Rendezvous& r) {
    for (;;) {
        pollfd woken{r.eventFd, POLLIN, 0};
        if (poll(&woken, 1, -1) < 0)
            continue;
        const std::int64_t noticed = RealtimeNs();
        std::uint64_t count = 0;
        if (read(r.eventFd, &count, sizeof count) < 0)
            continue;
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.stop)
            return;
        r.noticedNs = noticed;
        r.done = true;
        r.answeredNs = RealtimeNs();
        r.answered.notify_all();
    }
}

// Once a second, half a second after the second begins: between two ticks, so that the main
// thread's stand-in has idled about as long as the window's main thread has before each report.
// The asker sleeps until a millisecond before, then reads and yields as the worker does.
void AskOncePerSecond(Rendezvous& r, const std::atomic<bool>& stop, std::vector<double>& reportUs,
                      std::vector<double>& backUs) {
    constexpr std::int64_t NsPerSecond = 1000 * NsPerMs;
    constexpr std::int64_t SleepStepNs = 100 * NsPerMs; // how soon it notices the end
    std::int64_t next = (RealtimeNs() / NsPerSecond + 1) * NsPerSecond + NsPerSecond / 2;
    while (!stop.load(std::memory_order_relaxed)) {
        const std::int64_t wakeNs = std::min(RealtimeNs() + SleepStepNs, next - NsPerMs);
        const timespec wake{static_cast<time_t>(wakeNs / NsPerSecond),
                            static_cast<long>(wakeNs % NsPerSecond)};
        clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &wake, nullptr);
        if (RealtimeNs() < next - NsPerMs)
            continue;
        while (RealtimeNs() < next)
            sys::Sleep(0);
        RoundTrip(r, reportUs, backUs);
        next += NsPerSecond;
    }
    Finish(r);
}

} // namespace

void WakeUpRoundTrips(std::vector<double>& reportUs, std::vector<double>& backUs) {
    Rendezvous r;
    r.eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (r.eventFd < 0)
        return;
    const std::size_t most = SpanNs / PauseNs + 1;
    reportUs.reserve(reportUs.size() + most);
    backUs.reserve(backUs.size() + most);
    std::thread asker([&] { Ask(r, reportUs, backUs); });
    Answer(r);
    asker.join();
    close(r.eventFd);
}

struct IdleWakeUps::Pair {
    Rendezvous r;
    std::atomic<bool> stop{false};
    std::thread answerer;
    std::thread asker;
};

IdleWakeUps::IdleWakeUps(unsigned seconds) : pair_(new Pair) {
    pair_->r.eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pair_->r.eventFd < 0)
        return;
    reportUs_.reserve(seconds + 1);
    backUs_.reserve(seconds + 1);
    pair_->answerer = std::thread([this] { Answer(pair_->r); });
    pair_->asker = std::thread([this] { AskOncePerSecond(pair_->r, pair_->stop, reportUs_, backUs_); });
}

IdleWakeUps::~IdleWakeUps() {
    End();
}

std::vector<double> IdleWakeUps::RoundTripUs() const {
    std::vector<double> roundTrips;
    for (std::size_t i = 0; i < reportUs_.size() && i < backUs_.size(); ++i)
        roundTrips.push_back(reportUs_[i] + backUs_[i]);
    return roundTrips;
}

void IdleWakeUps::End() {
    if (!pair_->asker.joinable())
        return;
    pair_->stop.store(true, std::memory_order_relaxed);
    pair_->asker.join();
    pair_->answerer.join();
    close(pair_->r.eventFd);
}

} // namespace bench
