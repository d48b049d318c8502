#include "Beeper.h"
#include "ClockTrust.h"
#include "LocalTime.h"
#include "PortAccess.h"
#include "Simulation.h"
#include "Sleep.h"
#include "ThreadIdentity.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr long long DayMs = 24LL * 60 * 60 * 1000;

long long ToMs(const TimeOfDay& t) {
    return ((t.Hour * 60LL + t.Minute) * 60 + t.Second) * 1000 + t.Millisecond;
}

TimeOfDay FromMs(long long ms) {
    ms = ((ms % DayMs) + DayMs) % DayMs;
    return {static_cast<std::uint16_t>(ms / 3600000), static_cast<std::uint16_t>(ms / 60000 % 60),
            static_cast<std::uint16_t>(ms / 1000 % 60), static_cast<std::uint16_t>(ms % 1000)};
}

// The Windows build's C++ library has no std::mutex (its thread model is the system's own), so
// the simulation guards its state with a lock that yields while it waits.
class Lock {
  public:
    void lock() {
        while (taken_.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { taken_.clear(std::memory_order_release); }

  private:
    std::atomic_flag taken_ = ATOMIC_FLAG_INIT;
};

struct State {
    Lock guard;
    sim::Script script{{0, 0, 0, 0}, 0};
    long long elapsed = 0;
    long long shift = 0; // what the jumps so far added to start + elapsed
    std::size_t nextJump = 0;
    int tones = 0;
    bool holding = false;
    bool release = false;
    bool waitingForPort = false;
    bool clockFailed = false;
    int portHolders = 0;
    int mostPortHolders = 0;
    std::vector<std::string> events;

    long long Now() const { return ToMs(script.start) + elapsed + shift; }
    void ApplyJumps() {
        while (nextJump < script.jumps.size() && elapsed >= script.jumps[nextJump].atMs) {
            const sim::ClockJump& jump = script.jumps[nextJump++];
            shift += ToMs(jump.to) - Now();
        }
    }
    void Advance(long long ms) { elapsed += ms; }
};

State& S() {
    static State state;
    return state;
}

void Record(std::string event) {
    S().events.push_back(std::move(event));
}

void PORT_CALL SimOut32(short port, short value) {
    std::lock_guard<Lock> lock(S().guard);
    Record("out " + std::to_string(static_cast<std::uint16_t>(port)) + " " + std::to_string(value));
}

short PORT_CALL SimInp32(short) {
    return 0;
}

void ReleasePort() {
    std::lock_guard<Lock> lock(S().guard);
    --S().portHolders;
}

} // namespace

namespace sim {

void Start(Script script) {
    State& s = S();
    std::lock_guard<Lock> lock(s.guard);
    s.script = std::move(script);
    s.elapsed = 0;
    s.shift = 0;
    s.nextJump = 0;
    s.tones = 0;
    s.holding = false;
    s.release = false;
    s.waitingForPort = false;
    s.clockFailed = false;
    s.mostPortHolders = s.portHolders;
    s.events.clear();
}

std::vector<std::string> Events() {
    std::lock_guard<Lock> lock(S().guard);
    return S().events;
}

bool Finished() {
    std::lock_guard<Lock> lock(S().guard);
    return S().elapsed >= S().script.runMs;
}

int MostPortHolders() {
    std::lock_guard<Lock> lock(S().guard);
    return S().mostPortHolders;
}

bool Holding() {
    std::lock_guard<Lock> lock(S().guard);
    return S().holding;
}

bool WaitingForPort() {
    std::lock_guard<Lock> lock(S().guard);
    return S().waitingForPort;
}

void Release() {
    std::lock_guard<Lock> lock(S().guard);
    S().release = true;
}

} // namespace sim

namespace sys {

std::string ClockTrust() {
    std::lock_guard<Lock> lock(S().guard);
    return S().script.clockTrust;
}

TimeOfDay LocalTime() {
    State& s = S();
    std::function<void()> onReport;
    TimeOfDay now{};
    {
        std::lock_guard<Lock> lock(s.guard);
        s.ApplyJumps();
        now = FromMs(s.Now());
        if (s.elapsed < s.script.runMs)
            s.Advance(1);
        if (thread_identity::OnMainThread()) {
            Record("report " + std::to_string(now.Millisecond));
            onReport = s.script.onReport;
        } else if (s.script.clockFailsAt >= 0 && s.elapsed > s.script.clockFailsAt && !s.clockFailed) {
            s.clockFailed = true;
            throw std::system_error(std::make_error_code(std::errc::io_error), "clock reading");
        }
    }
    if (onReport)
        onReport();
    return now;
}

// The clock as it reads now, whole, and one second on; not a reading the log counts.
TimeOfDay NextLocalSecond() {
    State& s = S();
    std::lock_guard<Lock> lock(s.guard);
    s.ApplyJumps();
    const long long now = s.Now();
    return FromMs(now - ((now % 1000) + 1000) % 1000 + 1000);
}

void Sleep(unsigned milliseconds) {
    if (milliseconds == 0)
        return;
    std::lock_guard<Lock> lock(S().guard);
    Record("pause " + std::to_string(milliseconds));
    S().Advance(milliseconds);
}

Beeper::Beeper() = default;

Beeper::~Beeper() = default;

void Beeper::Schedule(const Tick& next) noexcept {
    char second[32];
    std::snprintf(second, sizeof second, "%02u:%02u:%02u", next.Second.Hour, next.Second.Minute,
                  next.Second.Second);
    std::string event = std::string("next ") + second;
    for (unsigned i = 0; i < next.Count; ++i)
        event += " " + std::to_string(next.Tones[i].Hz) + "/" + std::to_string(next.Tones[i].Ms);
    std::lock_guard<Lock> lock(S().guard);
    Record(std::move(event));
}

void Beeper::Play(const TimeOfDay&, const Tone& tone) noexcept {
    Play(tone.Hz, tone.Ms);
}

void Beeper::Play(unsigned hz, unsigned milliseconds) noexcept {
    State& s = S();
    std::unique_lock<Lock> lock(s.guard);
    Record("tone " + std::to_string(hz) + "/" + std::to_string(milliseconds));
    s.Advance(milliseconds);
    if (s.tones++ == s.script.holdAtTone) {
        s.holding = true;
        while (!s.release) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
        s.holding = false;
    }
}

} // namespace sys

PortAccess Acquire(const StopRequest& stopRequested) {
    std::unique_lock<Lock> lock(S().guard);
    State& s = S();
    if (s.script.portBusy) {
        s.waitingForPort = true;
        lock.unlock();
        while (!stopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
        s.waitingForPort = false;
        return PortAccess();
    }
    if (!s.script.portAvailable) {
        PortAccess none;
        none.Failure = {s.script.failureSummary, s.script.failureReason};
        return none;
    }
    s.mostPortHolders = std::max(s.mostPortHolders, ++s.portHolders);
    PortAccess access(&SimOut32, &SimInp32, &ReleasePort);
    access.DataPort = s.script.portAddress;
    return access;
}
