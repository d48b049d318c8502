#pragma once

#include <windows.h>

// The system time in 100 ns units since 1601, from the precise clock the program reads too.
inline unsigned long long PreciseSystemTime() {
    using ReadClock = void(WINAPI*)(FILETIME*);
    static const ReadClock read = [] {
        const FARPROC precise =
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime");
        return precise ? reinterpret_cast<ReadClock>(reinterpret_cast<void (*)()>(precise))
                       : &GetSystemTimeAsFileTime;
    }();
    FILETIME now;
    read(&now);
    return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

constexpr unsigned long long TicksPerSecond = 10000000;
