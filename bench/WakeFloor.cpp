#include "ClockProbe.h"
#include "Floor.h"
#include "Records.h"
#include "Sleep.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

// The worker's side: reads and yields until the next round trip is due, then stamps, wakes the
// main thread and waits for its answer.
void Ask(Rendezvous& r, std::vector<double>& reportUs, std::vector<double>& backUs) {
    SetReader(Reader::Other);
    const std::int64_t end = RealtimeNs() + SpanNs;
    std::int64_t next = RealtimeNs() + PauseNs;
    for (std::int64_t i = 0; next < end; ++i) {
        while (RealtimeNs() < next)
            sys::Sleep(0);
        const std::int64_t asked = RealtimeNs();
        std::unique_lock<std::mutex> lock(r.mutex);
        r.done = false;
        Wake(r.eventFd);
        r.answered.wait(lock, [&r] { return r.done; });
        const std::int64_t back = RealtimeNs();
        reportUs.push_back(static_cast<double>(r.noticedNs - asked) / 1000.0);
        backUs.push_back(static_cast<double>(back - r.answeredNs) / 1000.0);
        next = back + PauseNs + (i * 379 * 1000) % SpreadNs;
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    r.stop = true;
    Wake(r.eventFd);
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

} // namespace bench
