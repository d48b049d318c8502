#include "TimerThrottling.h"

#include <windows.h>

namespace win32 {

namespace {

// As the Windows 8 and later headers declare them; looked up and spelled out here, since the
// program also starts on systems that have neither the function nor the headers' version.
constexpr int ProcessPowerThrottlingClass = 4; // PROCESS_INFORMATION_CLASS ProcessPowerThrottling
constexpr ULONG ThrottlingStateVersion = 1;    // PROCESS_POWER_THROTTLING_CURRENT_VERSION
constexpr ULONG ExecutionSpeed = 0x1;          // PROCESS_POWER_THROTTLING_EXECUTION_SPEED
constexpr ULONG IgnoreTimerResolution = 0x4;   // PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION

struct ThrottlingState { // PROCESS_POWER_THROTTLING_STATE
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};

using SetProcessInformationFunction = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);

} // namespace

void KeepTimersPrecise() {
    const auto setProcessInformation = reinterpret_cast<SetProcessInformationFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")));
    if (!setProcessInformation)
        return;
    // Both kinds under our control, and both off.
    ThrottlingState state{ThrottlingStateVersion, ExecutionSpeed | IgnoreTimerResolution, 0};
    setProcessInformation(GetCurrentProcess(), ProcessPowerThrottlingClass, &state, sizeof state);
}

} // namespace win32
