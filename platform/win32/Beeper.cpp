#include "Beeper.h"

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

void WaitUntil(LONGLONG deadline) {
    for (LONGLONG now = Counter(); now < deadline; now = Counter()) {
        const LONGLONG left = (deadline - now) * 1000 / CountsPerSecond();
        // Sleep may overshoot by its granularity: the last millisecond is spent yielding.
        ::Sleep(left > 1 ? static_cast<DWORD>(left - 1) : 0);
    }
}

} // namespace

// While a run lasts, pauses keep to the millisecond rather than to the scheduler's tick.
Beeper::Beeper() : device_(nullptr) {
    timeBeginPeriod(1);
}

Beeper::~Beeper() {
    timeEndPeriod(1);
}

void Beeper::Play(unsigned hz, unsigned milliseconds) noexcept {
    const LONGLONG deadline = Counter() + CountsPerSecond() * milliseconds / 1000;
    Beep(hz, milliseconds);
    // Wine's Beep, and that of Windows editions without a beeper, returns at once: the tone's
    // length is the pulse width, so the rest of it is waited out here.
    WaitUntil(deadline);
}

} // namespace sys
