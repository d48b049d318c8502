#pragma once

namespace win32 {

// Asks Windows not to throttle this process's execution speed (Windows 10 1709 on) nor to ignore
// its timer resolution (Windows 11 on) when its window is minimized or covered; there,
// timeBeginPeriod(1) would otherwise be ignored and every wait stretched to the 15.6 ms tick.
// Systems without the request, and refusals, are passed over.
void KeepTimersPrecise();

// SetProcessInformation for this process, looked up at run time (Windows 8 on); false where the
// system lacks it or refuses the request. Tests link a stand-in that answers as a given version
// of Windows does.
bool SetOwnProcessInformation(int informationClass, void* information, unsigned long size);

} // namespace win32
