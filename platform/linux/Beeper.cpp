#include "Beeper.h"

#include "ClockSetWatch.h"
#include "MonotonicDeadline.h"
#include "OpenToneDevice.h"
#include "ToneMailbox.h"
#include "ToneService.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timex.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sys {

namespace {

constexpr std::int64_t NsPerMs = 1000000;
// How long the tones the worker reached may go on sounding once a run ends.
constexpr std::int64_t MaxDrainNs = 150 * NsPerMs;
// How long the end of a run waits for the service's thread to let the device go: the drain, and a
// little for closing it. A thread still inside a device call then is left to finish on its own.
constexpr unsigned EndWaitMs = 200;
// A device call that has not returned after this long: the device (its sound server) does not answer.
constexpr std::int64_t UnansweredNs = 1000 * NsPerMs;
// How often the time zone is read again, so that a zone changed in the desktop's settings is followed.
constexpr std::int64_t ZoneCheckNs = 1000 * NsPerMs;

std::int64_t Read(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 * NsPerMs + t.tv_nsec;
}

Clocks ReadClocks() {
    Clocks now;
    now.realtimeNs = Read(CLOCK_REALTIME);
    now.monotonicNs = Read(CLOCK_MONOTONIC);
    timex discipline{};
    now.leapSecondAhead = adjtimex(&discipline) == TIME_INS;
    return now;
}

} // namespace

// The tone service of one run, shared by the Beeper and the thread that owns the device: the
// worker's calls only post to the mailbox, under a lock that the thread never holds while it is in
// a device call, so a sound server that does not answer holds up neither the ticks nor the run's end.
struct Beeper::Service {
    Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service() {
        if (wake >= 0)
            close(wake);
    }

    void Run();
    void Serve(ToneDevice& device);
    void Wake() {
        const std::uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }
    // Says on standard error why the tones are silent, where the device has not answered: once a
    // run, as is any other reason.
    void TellIfUnanswered(bool ending) {
        const std::int64_t since = busySinceNs.load();
        if ((ending || (since != 0 && Read(CLOCK_MONOTONIC) - since > UnansweredNs)) && !told.exchange(true))
            std::fprintf(stderr, "orvantic: the sound device does not answer (its sound server may be "
                                 "stopped); the tones are silent\n");
    }

    std::mutex lock; // the mailbox's
    ToneMailbox mailbox;
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ClockSetWatch clockSet;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<std::int64_t> busySinceNs{0}; // when the thread entered its device call; 0 outside one
    std::atomic<bool> told{false};
};

void Beeper::Service::Run() {
    busySinceNs = Read(CLOCK_MONOTONIC);
    std::string error;
    std::unique_ptr<ToneDevice> device = OpenToneDevice(error);
    busySinceNs = 0;
    if (device) {
        Serve(*device);
        busySinceNs = Read(CLOCK_MONOTONIC);
        device.reset();
        busySinceNs = 0;
    } else if (!told.exchange(true)) {
        std::fprintf(stderr, "orvantic: no sound from %s\n", error.c_str());
    }
    finished = true;
}

void Beeper::Service::Serve(ToneDevice& device) {
    ToneService service(device);
    std::int64_t waitNs = 0;
    std::int64_t endByNs = -1;
    std::int64_t zoneReadNs = 0;
    for (;;) {
        pollfd watched[2] = {{wake, POLLIN, 0}, {clockSet.Descriptor(), POLLIN, 0}};
        poll(watched, clockSet.Descriptor() >= 0 ? 2 : 1, static_cast<int>((waitNs + NsPerMs - 1) / NsPerMs));
        std::uint64_t count = 0;
        if (watched[0].revents & POLLIN)
            (void)!read(wake, &count, sizeof count);
        ToneMailbox::Call calls[ToneMailbox::MaxCalls];
        std::size_t taken = 0;
        bool ended = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            taken = mailbox.Take(calls);
            ended = mailbox.Ended();
        }
        const Clocks now = ReadClocks();
        if (now.monotonicNs - zoneReadNs >= ZoneCheckNs) {
            tzset();
            zoneReadNs = now.monotonicNs;
        }
        busySinceNs = now.monotonicNs;
        if ((watched[1].revents & POLLIN) && clockSet.WasSet())
            service.ClockSet(now);
        for (std::size_t i = 0; i < taken; ++i) {
            const ToneMailbox::Call& call = calls[i];
            if (call.kind == ToneMailbox::Call::Kind::Schedule)
                service.Schedule(call.tick);
            else if (call.kind == ToneMailbox::Call::Kind::Reach)
                service.Reach(call.tick.Second, call.tick.Tones[0], now);
            else
                service.PlayNow(call.tick.Tones[0], now);
        }
        if (ended && endByNs < 0) {
            const std::int64_t soundingNs = service.End(now);
            if (soundingNs < 0)
                return; // something not reached would sound: the device goes at once
            endByNs = now.monotonicNs + std::min(soundingNs, MaxDrainNs);
        }
        waitNs = service.Feed(now);
        busySinceNs = 0;
        if (endByNs >= 0) {
            const std::int64_t leftNs = endByNs - Read(CLOCK_MONOTONIC);
            if (leftNs <= 0)
                return;
            waitNs = std::min(waitNs, leftNs);
        }
    }
}

Beeper::Beeper() {
    try {
        auto service = std::make_shared<Service>();
        if (service->wake < 0)
            return;
        service->thread = std::thread([service] { service->Run(); });
        service_ = std::move(service);
    } catch (...) {
        // Out of memory or threads: silent, and the tones keep their length.
    }
}

Beeper::~Beeper() {
    if (!service_)
        return;
    try {
        {
            std::lock_guard<std::mutex> hold(service_->lock);
            service_->mailbox.End();
        }
        service_->Wake();
        // By trying every millisecond rather than with a timed wait on the monotonic clock, which
        // ThreadSanitizer does not see.
        const timespec deadline = MonotonicAfter(EndWaitMs);
        while (!service_->finished && MillisecondsUntil(deadline) > 0) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        if (service_->finished) {
            service_->thread.join();
        } else {
            service_->TellIfUnanswered(true);
            service_->thread.detach(); // it lets the device go, and the service, when its call returns
        }
    } catch (...) {
    }
}

void Beeper::Schedule(const Tick& next) noexcept {
    if (!service_)
        return;
    try {
        bool posted = false;
        {
            std::lock_guard<std::mutex> hold(service_->lock);
            posted = service_->mailbox.Schedule(next);
        }
        if (posted)
            service_->Wake();
        service_->TellIfUnanswered(false);
    } catch (...) {
        // The lock could not be had: this tick plays at its edge.
    }
}

void Beeper::Play(const TimeOfDay& second, const Tone& tone) noexcept {
    const timespec deadline = MonotonicAfter(tone.Ms);
    if (service_) {
        try {
            bool posted = false;
            {
                std::lock_guard<std::mutex> hold(service_->lock);
                posted = service_->mailbox.Reach(second, tone);
            }
            if (posted)
                service_->Wake();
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
            bool posted = false;
            {
                std::lock_guard<std::mutex> hold(service_->lock);
                posted = service_->mailbox.PlayNow({hz, milliseconds});
            }
            if (posted)
                service_->Wake();
        } catch (...) {
        }
    }
    FinishAt(deadline);
}

} // namespace sys
