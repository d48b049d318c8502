// Runs the program as a user does, for a rig that listens to it: Orvantic.exe with the stand-in
// port library beside it in a folder of their own, Run clicked, TICKS pulses waited for, Stop
// clicked and the window closed.
//
//   heard_run PROGRAM STANDIN_LIBRARY PORT_LOG TICKS
//       Exit code 0 when the program ticked TICKS times, ended with 0 after the close and left the
//       line low; 1 otherwise, with the reason on standard error.

#include "ProcessSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int ticks = argc == 5 ? std::atoi(argv[4]) : 0;
    if (ticks < 1) {
        std::fprintf(stderr, "usage: heard_run PROGRAM STANDIN_LIBRARY PORT_LOG TICKS\n");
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
    SendMessageW(button, BM_CLICK, 0, 0);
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
