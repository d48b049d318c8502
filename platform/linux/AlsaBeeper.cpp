#include "Beeper.h"

#include "MonotonicDeadline.h"
#include "ToneDeviceHandle.h"
#include "TonePlacement.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace sys {

namespace {

constexpr long MaxDrainMs = 200;
// How long the worker waits to tell of the next tick while the service's thread is busy: the next
// pass, and with it the next edge, waits meanwhile. A tick that could not be told plays at its edge.
constexpr unsigned ExpectWaitMs = 5;
const char* const DeviceName = "default";

Clocks ReadClocks() {
    timespec real{};
    timespec monotonic{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    return {static_cast<std::int64_t>(real.tv_sec) * 1000000000 + real.tv_nsec,
            static_cast<std::int64_t>(monotonic.tv_sec) * 1000000000 + monotonic.tv_nsec};
}

// Takes the lock if it comes free before the deadline. By trying it every 0.1 ms, rather than with
// a timed mutex, whose wait on the monotonic clock ThreadSanitizer does not see.
bool LockBefore(std::mutex& lock, const timespec& deadline) {
    while (!lock.try_lock()) {
        if (MillisecondsUntil(deadline) <= 0)
            return false;
        const timespec pause{0, 100000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// A timer on the wall clock that never fires, armed so that setting the clock cancels it: the
// kernel's word that the wall clock was set, which no reading of it can tell from time passing.
int ClockSetWatch() {
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return -1;
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True once when the wall clock was set since the last call; the watch is armed again.
bool ClockWasSet(int fd) {
    std::uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof expirations) >= 0 || errno != ECANCELED)
        return false;
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr);
    return true;
}

} // namespace

// The tone service of one run: a thread of its own keeps the device fed and places the expected
// tick; the worker's calls only tell it what comes and ask what was placed.
struct Beeper::Device {
    explicit Device(ToneDevice::Handle* handle) : handle(handle), device(handle), placement(device) {}

    void Run() {
        int waitMs = 0;
        for (;;) {
            pollfd watched[2] = {{wake, POLLIN, 0}, {clockSet, POLLIN, 0}};
            poll(watched, clockSet >= 0 ? 2 : 1, waitMs);
            if (stop)
                return;
            std::uint64_t count = 0;
            if (watched[0].revents & POLLIN)
                (void)!read(wake, &count, sizeof count);
            std::lock_guard<std::mutex> hold(lock);
            if (clockSet >= 0 && (watched[1].revents & POLLIN) && ClockWasSet(clockSet))
                placement.ClockStepped(ReadClocks());
            const std::int64_t waitNs = placement.Feed(ReadClocks());
            waitMs = static_cast<int>((waitNs + 999999) / 1000000);
        }
    }

    ToneDevice::Handle* handle;
    ToneDevice device;
    TonePlacement placement;
    // The placement and the device, between the worker and the thread. A sound server's plugin may
    // keep the thread inside a call for a while (PulseAudio's, until the server has sent its
    // timing; under Debian 13 in the kernel test, for most of a second): the worker waits for it
    // no longer than its tone lasts, which is its pulse's width, and a moment after a tick.
    std::mutex lock;
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int clockSet = ClockSetWatch();
    std::atomic<bool> stop{false};
    std::thread thread;
};

Beeper::Beeper() : device_(nullptr) {
    std::string error;
    ToneDevice::Handle* handle = OpenToneDevice(DeviceName, error);
    if (!handle) {
        std::fprintf(stderr, "orvantic: no sound from ALSA device \"%s\": %s; the ticks keep their timing\n",
                     DeviceName, error.c_str());
        return;
    }
    try {
        device_ = new Device(handle);
        device_->placement.Feed(ReadClocks()); // the stream starts now, not at the first tick
        device_->thread = std::thread(&Device::Run, device_);
    } catch (...) {
        // Out of memory or threads: silent, and the ticks keep their timing.
        if (device_ && device_->thread.joinable())
            device_->thread.join();
        delete device_;
        device_ = nullptr;
        delete handle;
    }
}

Beeper::~Beeper() {
    if (!device_)
        return;
    // Let the last tone finish, within reason, then let the device go.
    std::int64_t quietNs = 0;
    {
        std::lock_guard<std::mutex> hold(device_->lock);
        quietNs = device_->placement.NsUntilQuiet(ReadClocks());
    }
    SleepUntil(MonotonicAfter(static_cast<unsigned>(std::min<std::int64_t>(MaxDrainMs, quietNs / 1000000))));
    device_->stop = true;
    const std::uint64_t one = 1;
    (void)!write(device_->wake, &one, sizeof one);
    device_->thread.join();
    close(device_->wake);
    if (device_->clockSet >= 0)
        close(device_->clockSet);
    delete device_->handle;
    delete device_;
}

void Beeper::Expect(const Tick& next) noexcept {
    if (!device_)
        return;
    try {
        if (!LockBefore(device_->lock, MonotonicAfter(ExpectWaitMs)))
            return;
        std::lock_guard<std::mutex> hold(device_->lock, std::adopt_lock);
        device_->placement.Expect(next);
    } catch (...) {
        // Out of memory: this tick plays at its edge.
    }
}

void Beeper::Play(const TimeOfDay& second, const Tone& tone) noexcept {
    const timespec deadline = MonotonicAfter(tone.Ms);
    if (device_) {
        try {
            if (LockBefore(device_->lock, deadline)) {
                std::lock_guard<std::mutex> hold(device_->lock, std::adopt_lock);
                if (!device_->placement.Placed(second, tone))
                    device_->placement.PlayNow(tone, ReadClocks());
            }
        } catch (...) {
            // Out of memory for the samples: this tone stays silent but keeps its length.
        }
    }
    FinishAt(deadline);
}

void Beeper::Play(unsigned hz, unsigned milliseconds) noexcept {
    const timespec deadline = MonotonicAfter(milliseconds);
    if (device_) {
        try {
            if (LockBefore(device_->lock, deadline)) {
                std::lock_guard<std::mutex> hold(device_->lock, std::adopt_lock);
                device_->placement.PlayNow({hz, milliseconds}, ReadClocks());
            }
        } catch (...) {
        }
    }
    FinishAt(deadline);
}

} // namespace sys
