#pragma once

namespace win32 {

// Asks Windows (11 on) not to throttle this process's timers and execution speed when its window
// is minimized or covered; there, timeBeginPeriod(1) would otherwise be ignored and every wait
// stretched to the 15.6 ms tick. Systems without the request, and refusals, are passed over.
void KeepTimersPrecise();

} // namespace win32
