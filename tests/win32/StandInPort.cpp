#include "PreciseTime.h"

#include <windows.h>

#include <cstdio>

// Our stand-in for the port-access library inpout32.dll: the same two entry points, and no port.
// Each write is appended, as the line "<port> <value> <time>", to the file named by the environment
// variable ORVANTIC_TEST_PORT_LOG; the time is that of PreciseSystemTime.
// Like the real library's, the 32-bit entry points are __stdcall and pop their own arguments: a
// caller that takes them for __cdecl pops them again, and the program crashes on its first tick.

extern "C" {

void __stdcall Out32(short port, short value) {
    const unsigned long long time = PreciseSystemTime();
    wchar_t log[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ORVANTIC_TEST_PORT_LOG", log, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    char line[64];
    const int size =
        std::snprintf(line, sizeof line, "%u %d %llu\n", static_cast<unsigned short>(port), value, time);
    // Opened for each write, so that every line is on disk at once, whenever the program ends.
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

short __stdcall Inp32(short) {
    return 0;
}

} // extern "C"
