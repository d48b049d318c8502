#include "TimerThrottling.h"

#include <windows.h>

namespace win32 {

namespace {

// As the Windows 8 and later headers declare them; spelled out here, since the program also
// builds with headers that lack them.
constexpr int ProcessPowerThrottlingClass = 4; // PROCESS_INFORMATION_CLASS ProcessPowerThrottling
constexpr ULONG ThrottlingStateVersion = 1;    // PROCESS_POWER_THROTTLING_CURRENT_VERSION
constexpr ULONG ExecutionSpeed = 0x1;          // PROCESS_POWER_THROTTLING_EXECUTION_SPEED
constexpr ULONG IgnoreTimerResolution = 0x4;   // PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION

struct ThrottlingState { // PROCESS_POWER_THROTTLING_STATE
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};

// One kind of throttling under our control, and off.
void TurnOff(ULONG kind) {
    ThrottlingState state{ThrottlingStateVersion, kind, 0};
    SetOwnProcessInformation(ProcessPowerThrottlingClass, &state, sizeof state);
}

} // namespace

// Each kind on its own, as Microsoft's documentation asks for them: Windows 10 knows only the
// execution speed, and refuses a request that names the timer resolution as a whole.
void KeepTimersPrecise() {
    TurnOff(ExecutionSpeed);
    TurnOff(IgnoreTimerResolution);
}

} // namespace win32
