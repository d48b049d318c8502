#include "Beeper.h"

#include "ClockSetWatch.h"
#include "MonotonicDeadline.h"
#include "OpenToneDevice.h"
#include "ToneMailbox.h"
#include "ToneRun.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timex.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sys {

namespace {

constexpr std::int64_t NsPerMs = 1000000;
// How long the end of a run waits for the service's thread to let the device go: the drain, and a
// little for closing it. A thread still inside a device call then is left to finish on its own.
constexpr unsigned EndWaitMs = 200;

std::int64_t Read(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 * NsPerMs + t.tv_nsec;
}

} // namespace

// The tone service of one run, shared by the Beeper and the thread that owns the device: the
// worker's calls only post to the mailbox, under a lock that the thread never holds while it is in
// a device call, so a sound server that does not answer holds up neither the ticks nor the run's end.
struct Beeper::Service final : ToneRun::System {
    Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service() {
        if (wake >= 0)
            close(wake);
    }

    template <class Call> void Post(Call call) {
        bool posted = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            posted = call(mailbox);
        }
        if (posted) {
            const std::uint64_t one = 1;
            (void)!write(wake, &one, sizeof one);
        }
    }

    Clocks Now() override {
        Clocks now;
        now.realtimeNs = Read(CLOCK_REALTIME);
        now.monotonicNs = Read(CLOCK_MONOTONIC);
        timex discipline{};
        now.leapSecondAhead = adjtimex(&discipline) == TIME_INS;
        return now;
    }
    std::int64_t MonotonicNs() override { return Read(CLOCK_MONOTONIC); }
    void Wait(std::int64_t ns) override {
        pollfd watched[2] = {{wake, POLLIN, 0}, {clockSet.Descriptor(), POLLIN, 0}};
        poll(watched, clockSet.Descriptor() >= 0 ? 2 : 1, static_cast<int>((ns + NsPerMs - 1) / NsPerMs));
        std::uint64_t count = 0;
        if (watched[0].revents & POLLIN)
            (void)!read(wake, &count, sizeof count);
        clockSetSeen = (watched[1].revents & POLLIN) != 0;
    }
    bool ClockWasSet(const Clocks&) override { return clockSetSeen && clockSet.WasSet(); }
    std::size_t Take(ToneMailbox::Call (&calls)[ToneMailbox::MaxCalls], bool& ended) override {
        std::lock_guard<std::mutex> hold(lock);
        ended = mailbox.Ended();
        return mailbox.Take(calls);
    }
    std::unique_ptr<ToneDevice> Open(std::string& error) override { return OpenToneDevice(error); }
    bool OpenFailed(const std::string& error, bool tell) override {
        if (tell)
            std::fprintf(stderr, "orvantic: no sound from %s\n", error.c_str());
        return true;
    }

    std::mutex lock; // the mailbox's
    ToneMailbox mailbox;
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ClockSetWatch clockSet;
    bool clockSetSeen = false;
    ToneRun run;
    std::thread thread;
};

Beeper::Beeper() {
    if (!ToneRun::MayStart())
        return;
    try {
        auto service = std::make_shared<Service>();
        if (service->wake < 0)
            return;
        service->thread = std::thread([service] { service->run.Run(*service); });
        service_ = std::move(service);
    } catch (...) {
        // Out of memory or threads: silent, and the tones keep their length.
    }
}

Beeper::~Beeper() {
    if (!service_)
        return;
    try {
        service_->Post([](ToneMailbox& mailbox) {
            mailbox.End();
            return true;
        });
        // By trying every millisecond rather than with a timed wait on the monotonic clock, which
        // ThreadSanitizer does not see.
        const timespec deadline = MonotonicAfter(EndWaitMs);
        while (!service_->run.Finished() && MillisecondsUntil(deadline) > 0) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        if (!service_->run.Finished() && service_->run.Leave())
            service_->thread.detach(); // it lets the device go, and the service, when its call returns
        else
            service_->thread.join();
    } catch (...) {
    }
}

void Beeper::Schedule(const Tick& next) noexcept {
    if (!service_)
        return;
    try {
        service_->Post([&](ToneMailbox& mailbox) { return mailbox.Schedule(next); });
        service_->run.TellIfUnanswered(Read(CLOCK_MONOTONIC));
    } catch (...) {
        // The lock could not be had: this tick plays at its edge.
    }
}

// The clock is read once: for the tone's end, and for the service, which may hear of the tone
// only once a device call has returned.
void Beeper::Play(const TimeOfDay& second, const Tone& tone) noexcept {
    const std::int64_t reachedNs = Read(CLOCK_MONOTONIC);
    const std::int64_t endNs = reachedNs + tone.Ms * NsPerMs;
    const timespec deadline{static_cast<time_t>(endNs / (1000 * NsPerMs)),
                            static_cast<long>(endNs % (1000 * NsPerMs))};
    if (service_) {
        try {
            service_->Post([&](ToneMailbox& mailbox) { return mailbox.Reach(second, tone, reachedNs); });
        } catch (...) {
            // This tone stays silent but keeps its length.
        }
    }
    FinishAt(deadline);
}

void Beeper::Play(unsigned hz, unsigned milliseconds) noexcept {
    const timespec deadline = MonotonicAfter(milliseconds);
    if (service_) {
        try {
            service_->Post([&](ToneMailbox& mailbox) { return mailbox.PlayNow({hz, milliseconds}); });
        } catch (...) {
        }
    }
    FinishAt(deadline);
}

} // namespace sys
