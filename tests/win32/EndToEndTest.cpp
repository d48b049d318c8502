#include "PreciseTime.h"
#include "ProcessSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The program's tones by Beep, as on Windows XP: Wine's own audio devices made unavailable, so that
// no sound server or card on the machine decides which way the tones go.
std::wstring WithoutWasapi() {
    wchar_t overrides[512] = {};
    GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 512);
    return std::wstring(overrides) + (overrides[0] ? L";" : L"") + L"mmdevapi=d";
}
const std::string ToneByBeep = "the tones are played by Beep\n";

// The text of a status bar's first part, read from another process: the bar answers WM_GETTEXT
// with it, and the system carries that message across processes.
std::wstring FirstPartText(HWND bar) {
    wchar_t text[256] = {};
    SendMessageW(bar, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return text;
}

} // namespace

// The program as a user runs it, with the stand-in library beside it: Run is clicked, a few seconds
// pass, and the window is closed, once after a click on Stop and once in the middle of the run.
// The tones by Beep: the edge and the pulses are the same whichever way they go (the heard rig,
// tests/win32/heard, runs the program with WASAPI through a sound server).
TEST(EndToEnd, EachChangeOfTheSecondGivesOnePulseAndTheLineEndsLow) {
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped, then closed" : "closed while running");
        ScratchFolder scratch("end-to-end");
        fs::copy_file(ORVANTIC_EXE, scratch.Path() / "Orvantic.exe");
        fs::copy_file(STANDIN_PORT_LIBRARY, scratch.Path() / "inpout32.dll");
        const fs::path log = scratch.Path() / "port.log";
        const ScopedEnvironment logTo(L"ORVANTIC_TEST_PORT_LOG", log.wstring());
        const ScopedEnvironment beep(L"WINEDLLOVERRIDES", WithoutWasapi());

        Process program(scratch.Path() / "Orvantic.exe", L"", scratch.Path(), scratch.Path() / "errors.txt");
        const auto said = [&] { return "; its standard error:\n" + ReadText(scratch.Path() / "errors.txt"); };
        const HWND window = ProgramWindow(program);
        ASSERT_NE(window, nullptr) << "the program's window, visible and titled Orvantic, within "
                                   << WaitLimitSeconds << " s; the program's exit code: " << program.Wait(0)
                                   << said();
        HWND button = FindWindowExW(window, nullptr, L"Button", nullptr);
        ASSERT_NE(button, nullptr);

        const unsigned long long clicked = PreciseSystemTime();
        SendMessageW(button, BM_CLICK, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return Pulses(ReadPortLog(log)) >= 3 || program.Wait(0) != STILL_ACTIVE; }))
            << "three pulses within " << WaitLimitSeconds << " s of the click" << said();
        ASSERT_EQ(program.Wait(0), STILL_ACTIVE) << "the program ended in the middle of its run" << said();
        if (stopFirst)
            SendMessageW(button, BM_CLICK, 0, 0);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.Wait(), 0u)
            << "the program ends with 0 after WM_CLOSE (259: still running)" << said();

        const std::vector<PortWrite> writes = ReadPortLog(log);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().value, 0) << "the line ends low";
        // At a change of the minute the minute's pulse is followed at once by the pulse of second 0,
        // so that second, and only that one, holds two.
        unsigned long long lastSecond = clicked / TicksPerSecond;
        bool secondZeroPulsed = false;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            SCOPED_TRACE("write " + std::to_string(i));
            EXPECT_EQ(writes[i].port, 888) << "Wine lists no LPT port: the first port's address";
            EXPECT_EQ(writes[i].value, i % 2 == 0 ? 1 : 0) << "1 and 0 alternate, beginning with 1";
            if (writes[i].value == 1) {
                const unsigned long long second = writes[i].time / TicksPerSecond;
                const bool minutesSecondPulse = second == lastSecond && second % 60 == 0 && !secondZeroPulsed;
                EXPECT_TRUE(second > lastSecond || minutesSecondPulse)
                    << "a 1 only after the second has changed";
                secondZeroPulsed = minutesSecondPulse;
                lastSecond = second;
            }
        }
    }
}

// The shipped program with a library that gives no access: the failure tones, then the reason in
// the status bar's panel and on standard error; with the library's driver open, it ticks.
TEST(EndToEnd, ThePanelSaysWhyThereIsNoPort) {
    const std::wstring width = std::to_wstring(sizeof(void*) * 8) + L"-bit";
    const struct {
        const char* name;
        const char* library;
        std::wstring panel; // empty: the program ticks
        std::string error;
    } cases[] = {
        {"the library's driver not open", STANDIN_PORT_LIBRARY_DRIVER_CLOSED, L"No port: driver not open",
         "the driver of inpout32.dll is not open"},
        {"a library of the other width", STANDIN_PORT_LIBRARY_OTHER_WIDTH,
         L"No port: " + width + L" DLL needed",
         "is not a " + std::string(width.begin(), width.end()) + " library"},
        {"the library's driver open", STANDIN_PORT_LIBRARY_DRIVER_OPEN, L"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch("end-to-end-reason");
        fs::copy_file(ORVANTIC_EXE, scratch.Path() / "Orvantic.exe");
        fs::copy_file(c.library, scratch.Path() / "inpout32.dll");
        const fs::path log = scratch.Path() / "port.log";
        const ScopedEnvironment logTo(L"ORVANTIC_TEST_PORT_LOG", log.wstring());
        const ScopedEnvironment beep(L"WINEDLLOVERRIDES", WithoutWasapi());

        Process program(scratch.Path() / "Orvantic.exe", L"", scratch.Path(), scratch.Path() / "errors.txt");
        const HWND window = ProgramWindow(program);
        ASSERT_NE(window, nullptr) << "the program's window, visible and titled Orvantic, within "
                                   << WaitLimitSeconds << " s; the program's exit code: " << program.Wait(0)
                                   << "; its standard error:\n"
                                   << ReadText(scratch.Path() / "errors.txt");
        HWND button = FindWindowExW(window, nullptr, L"Button", nullptr);
        HWND bar = FindWindowExW(window, nullptr, STATUSCLASSNAMEW, nullptr);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(bar, nullptr);
        SendMessageW(button, BM_CLICK, 0, 0);
        if (c.panel.empty()) {
            EXPECT_TRUE(WaitFor([&] { return Pulses(ReadPortLog(log)) >= 1; }))
                << "a pulse within " << WaitLimitSeconds << " s of the click";
            SendMessageW(button, BM_CLICK, 0, 0);
        } else {
            EXPECT_TRUE(WaitFor([&] { return FirstPartText(bar) == c.panel; }))
                << std::string(c.panel.begin(), c.panel.end());
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.Wait(), 0u) << "the program ends with 0 after WM_CLOSE (259: still running)";
        const std::string errors = ReadText(scratch.Path() / "errors.txt");
        if (c.panel.empty()) {
            // Two lines, in either order: what the system says of the clock the ticks follow, and
            // which way the tones go.
            std::vector<std::string> lines;
            for (std::size_t from = 0, end; (end = errors.find('\n', from)) != std::string::npos;
                 from = end + 1)
                lines.push_back(errors.substr(from, end + 1 - from));
            ASSERT_EQ(lines.size(), 2u) << errors;
            if (lines[0].rfind("orvantic: Clock", 0) != 0)
                std::swap(lines[0], lines[1]);
            EXPECT_EQ(lines[0].rfind("orvantic: Clock", 0), 0u) << errors;
            EXPECT_NE(lines[0].find("w32tm /query /status)\n"), std::string::npos) << errors;
            EXPECT_EQ(lines[1].rfind("orvantic: no sound from WASAPI: ", 0), 0u) << errors;
            EXPECT_NE(lines[1].find(ToneByBeep), std::string::npos) << errors;
        } else {
            EXPECT_TRUE(ReadPortLog(log).empty()) << "no write without access";
            EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        }
    }
}
