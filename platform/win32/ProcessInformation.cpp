/*
 * Sets a property of the current process through a function looked up once at run time, as older
 * systems lack it. The result is false both where it is missing and where the call fails.
 */
#include "TimerThrottling.h"

#include <windows.h>

namespace win32 {

bool SetOwnProcessInformation(int informationClass, void* information, unsigned long size) {
    using SetProcessInformationFunction = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);
    static const auto setProcessInformation = reinterpret_cast<SetProcessInformationFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")));
    return setProcessInformation &&
           setProcessInformation(GetCurrentProcess(), informationClass, information, size) != FALSE;
}

} // namespace win32
