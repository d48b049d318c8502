#include "Beeper.h"
#include "TimerThrottling.h"

#include <windows.h>

#include <mmsystem.h> // after windows.h, which it needs

namespace sys {

namespace {

LONGLONG Counter() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

LONGLONG CountsPerSecond() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return frequency;
}

// How early the sleep before a deadline ends. Sleep wakes on the system's timer tick, 1 ms while a
// run lasts (see the constructor), so it returns up to a tick late, and later when the processor
// is busy: two ticks keep a late wake-up clear of the deadline. From there the counter is read
// until the deadline, without yielding, since a yield may hand the processor to another thread for
// a whole time slice; at most a few milliseconds of a processor per tone, which the clock thread's
// loop keeps busy anyway.
constexpr LONGLONG FinishMarginMs = 2;

void WaitUntil(LONGLONG deadline) {
    const LONGLONG finishFrom = deadline - CountsPerSecond() * FinishMarginMs / 1000;
    for (LONGLONG now = Counter(); now < finishFrom; now = Counter()) {
        const LONGLONG sleepMs = (finishFrom - now) * 1000 / CountsPerSecond();
        if (sleepMs == 0)
            break;
        ::Sleep(static_cast<DWORD>(sleepMs));
    }
    while (Counter() < deadline) {
    }
}

} // namespace

// While a run lasts, pauses keep to the millisecond rather than to the scheduler's tick, also
// while the window is out of sight.
Beeper::Beeper() {
    win32::KeepTimersPrecise();
    timeBeginPeriod(1);
}

Beeper::~Beeper() {
    timeEndPeriod(1);
}

// Beep offers no way to start a tone at a given moment: each tone starts when it is played.
void Beeper::Schedule(const Tick&) noexcept {}

void Beeper::Play(const TimeOfDay&, const Tone& tone) noexcept {
    Play(tone.Hz, tone.Ms);
}

void Beeper::Play(unsigned hz, unsigned milliseconds) noexcept {
    const LONGLONG deadline = Counter() + CountsPerSecond() * milliseconds / 1000;
    Beep(hz, milliseconds);
    // Wine's Beep, and that of Windows editions without a beeper, returns at once: the tone's
    // length is the pulse width, so the rest of it is waited out here.
    WaitUntil(deadline);
}

} // namespace sys
