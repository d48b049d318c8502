// Runs the program as a user does, for a rig that listens to it: Orvantic.exe with the stand-in
// port library beside it in a folder of their own, Run clicked, TICKS pulses waited for, Stop
// clicked and the window closed.
//
//   heard_run PROGRAM STANDIN_LIBRARY PORT_LOG TICKS [CLICK_MS EVENT_LOG]
//       With CLICK_MS, Run is clicked that many ms past a second of the wall clock, and EVENT_LOG
//       gets the click as an event before the first tick ("0 START END", ns since 1970).
//       Exit code 0 when the program ticked TICKS times, ended with 0 after the close and left the
//       line low; 1 otherwise, with the reason on standard error.

#include "PreciseTime.h"
#include "ProcessSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr unsigned long long UnixEpochAsFiletime = 116444736000000000ULL;

// Waits until `ms` past a second of the wall clock, the next such moment at least 100 ms away.
void WaitUntilPast(long ms) {
    const unsigned long long now = PreciseSystemTime();
    unsigned long long at =
        now / TicksPerSecond * TicksPerSecond + static_cast<unsigned long long>(ms) * 10000;
    while (at < now + TicksPerSecond / 10)
        at += TicksPerSecond;
    Sleep(static_cast<DWORD>((at - now) / 10000) - 10);
    while (PreciseSystemTime() < at) {
    }
}

long long UnixNs(unsigned long long filetime) {
    return static_cast<long long>(filetime - UnixEpochAsFiletime) * 100;
}

} // namespace

int main(int argc, char** argv) {
    const int ticks = argc == 5 || argc == 7 ? std::atoi(argv[4]) : 0;
    if (ticks < 1) {
        std::fprintf(stderr,
                     "usage: heard_run PROGRAM STANDIN_LIBRARY PORT_LOG TICKS [CLICK_MS EVENT_LOG]\n");
        return 2;
    }
    ScratchFolder scratch("heard-run");
    fs::copy_file(argv[1], scratch.Path() / "Orvantic.exe");
    fs::copy_file(argv[2], scratch.Path() / "inpout32.dll");
    const fs::path log = argv[3];
    const ScopedEnvironment logTo(L"ORVANTIC_TEST_PORT_LOG", log.wstring());
    const fs::path errors = scratch.Path() / "errors.txt";

    Process program(scratch.Path() / "Orvantic.exe", L"", scratch.Path(), errors);
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "heard_run: %s; the program's standard error:\n%s", what,
                     ReadText(errors).c_str());
        return 1;
    };
    const HWND window = ProgramWindow(program);
    if (!window)
        return fail("no window titled Orvantic showed");
    const HWND button = FindWindowExW(window, nullptr, L"Button", nullptr);
    if (!button)
        return fail("the window has no button");
    if (argc == 7)
        WaitUntilPast(std::atol(argv[5]));
    const unsigned long long clicked = PreciseSystemTime();
    SendMessageW(button, BM_CLICK, 0, 0);
    if (argc == 7) {
        const unsigned long long returned = PreciseSystemTime();
        std::FILE* event = std::fopen(argv[6], "w");
        if (!event)
            return fail("the event log cannot be written");
        std::fprintf(event, "0 %lld %lld\n", UnixNs(clicked), UnixNs(returned));
        std::fclose(event);
    }
    if (!WaitFor([&] { return Pulses(ReadPortLog(log)) >= ticks || program.Wait(0) != STILL_ACTIVE; }) ||
        program.Wait(0) != STILL_ACTIVE)
        return fail("the program did not tick as often as asked");
    SendMessageW(button, BM_CLICK, 0, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (program.Wait() != 0)
        return fail("the program did not end with 0 after its window was closed");
    const std::vector<PortWrite> writes = ReadPortLog(log);
    if (writes.empty() || writes.back().value != 0)
        return fail("the line did not end low");
    std::fputs(ReadText(errors).c_str(), stderr);
    return 0;
}
