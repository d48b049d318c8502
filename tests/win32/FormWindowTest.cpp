#include "GuiTestSupport.h"
#include "Simulation.h"
#include "Unit1.h"
#include "win32/Dpi.h"
#include "win32/Win32Native.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace {

using Bounds = std::array<int, 4>; // left, top, width, height

// Relative to the parent's client area, as the form description gives them.
Bounds BoundsOf(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::wstring TextOf(HWND window) {
    wchar_t text[256];
    return std::wstring(text, GetWindowTextW(window, text, 256));
}

struct MessageBoxSeen {
    bool found = false;
    std::wstring title;
    std::wstring text;
    bool errorIcon = false;
    bool conditionMet = false; // held while the box was open
};

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    wchar_t name[16];
    if (GetClassNameW(window, name, 16) && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK ReadMessageBoxChild(HWND child, LPARAM seen) {
    auto& box = *reinterpret_cast<MessageBoxSeen*>(seen);
    wchar_t name[16];
    if (!GetClassNameW(child, name, 16) || _wcsicmp(name, L"Static") != 0)
        return TRUE;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        box.errorIcon = box.errorIcon || reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) ==
                                             LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_ERROR));
    else if (box.text.empty())
        box.text = TextOf(child);
    return TRUE;
}

// From another thread: waits for the main thread's message box, reads it and, once condition
// holds (or gives up waiting for it), presses OK. The thread is the system's own: the C++ library
// of the Windows build has no std::thread.
class MessageBoxAnswer {
  public:
    explicit MessageBoxAnswer(std::function<bool()> condition)
        : condition_(std::move(condition)), mainThread_(GetCurrentThreadId()),
          thread_(CreateThread(nullptr, 0, &Answer, this, 0, nullptr)) {}
    MessageBoxAnswer(const MessageBoxAnswer&) = delete;
    ~MessageBoxAnswer() {
        get();
        CloseHandle(thread_);
    }

    // What was seen, once the box has been answered or given up on.
    MessageBoxSeen get() {
        WaitForSingleObject(thread_, INFINITE);
        return seen_;
    }

  private:
    static DWORD WINAPI Answer(void* self) {
        static_cast<MessageBoxAnswer*>(self)->Answer();
        return 0;
    }

    void Answer() {
        using namespace std::chrono;
        const auto giveUp = steady_clock::now() + seconds(30);
        HWND box = nullptr;
        while (!box && steady_clock::now() < giveUp) {
            EnumThreadWindows(mainThread_, &FindDialog, reinterpret_cast<LPARAM>(&box));
            std::this_thread::sleep_for(milliseconds(5));
        }
        if (!box)
            return;
        seen_.found = true;
        seen_.title = TextOf(box);
        EnumChildWindows(box, &ReadMessageBoxChild, reinterpret_cast<LPARAM>(&seen_));
        while (!(seen_.conditionMet = condition_()) && steady_clock::now() < giveUp)
            std::this_thread::sleep_for(milliseconds(5));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }

    std::function<bool()> condition_;
    DWORD mainThread_;
    MessageBoxSeen seen_;
    HANDLE thread_;
};

BOOL CALLBACK FindMainFormsTooltip(HWND window, LPARAM found) {
    wchar_t name[32];
    if (GetClassNameW(window, name, 32) && std::wstring(name) == TOOLTIPS_CLASSW &&
        GetWindow(window, GW_OWNER) == Form1->GetNative().window)
        *reinterpret_cast<HWND*>(found) = window;
    return TRUE;
}

MessageBoxAnswer AnswerMessageBox(std::function<bool()> condition = [] { return true; }) {
    return MessageBoxAnswer(std::move(condition));
}

} // namespace

TEST(Win32Window, IsBuiltAsDesigned) {
    HWND window = Form1->GetNative().window;
    ASSERT_EQ(win32::WindowDpi(window), 96u) << "the design's pixels are those of a 96 dpi display";
    EXPECT_EQ(TextOf(window), L"Orvantic");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME) << "not resizable";
    RECT client, frame;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 182);
    EXPECT_EQ(client.bottom, 84);
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, 192);
    EXPECT_EQ(frame.top, 103);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);

    HWND button = Form1->Button1->GetNative().handle;
    EXPECT_EQ(TextOf(button), L"Run / Stop");
    EXPECT_EQ(BoundsOf(button), (Bounds{52, 16, 75, 25}));
    EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetDlgCtrlID(button), IDOK) << "what Enter clicks where no button has the focus";
    EXPECT_EQ(GetNextDlgTabItem(window, nullptr, FALSE), button) << "first in tab order";
    EXPECT_EQ(SendMessageW(button, WM_GETFONT, 0, 0), SendMessageW(window, WM_GETFONT, 0, 0));

    HWND bar = Form1->StatusBar1->GetNative().handle;
    wchar_t className[64];
    GetClassNameW(bar, className, 64);
    EXPECT_EQ(std::wstring(className), STATUSCLASSNAMEW);
    EXPECT_EQ(BoundsOf(bar), (Bounds{0, 65, 182, 19}));
    int edges[4] = {};
    ASSERT_EQ(SendMessageW(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 1);
    EXPECT_EQ(edges[0], -1) << "the one panel reaches the right edge";
}

// Run in a Wine prefix whose display is set to 144 dpi: everything half as large again.
TEST(Win32WindowAt144Dpi, IsLaidOutAtTheDisplaysDensity) {
    HWND window = Form1->GetNative().window;
    ASSERT_EQ(win32::WindowDpi(window), 144u) << "run in the Wine prefix whose display is at 144 dpi";
    RECT client, frame;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 273);
    EXPECT_EQ(client.bottom, 126);
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, 288);
    EXPECT_EQ(frame.top, 155);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    GetObjectW(font, sizeof logFont, &logFont);
    EXPECT_EQ(logFont.lfHeight, -17);

    HWND button = Form1->Button1->GetNative().handle;
    EXPECT_EQ(BoundsOf(button), (Bounds{78, 24, 113, 38}));
    HWND bar = Form1->StatusBar1->GetNative().handle;
    EXPECT_EQ(BoundsOf(bar), (Bounds{0, 98, 273, 28}));

    // The caption fits inside the button's frame and focus rectangle, 4 design pixels each side.
    HDC dc = GetDC(button);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SIZE caption{};
    GetTextExtentPoint32W(dc, L"Run / Stop", 10, &caption);
    SelectObject(dc, old);
    ReleaseDC(button, dc);
    EXPECT_LE(caption.cx, 113 - 2 * 6) << "caption " << caption.cx << " px wide";
    EXPECT_LE(caption.cy, 38 - 2 * 6) << "caption " << caption.cy << " px high";
}

// The program's icon, from the resources of the program (linked into this test as into Orvantic.exe),
// in the title bar's size and the large one.
TEST(Win32Window, ShowsTheProgramsIcon) {
    HWND window = Form1->GetNative().window;
    const struct {
        const char* name;
        int index;
        int width;
    } icons[] = {
        {"large", GCLP_HICON, GetSystemMetrics(SM_CXICON)},
        {"small", GCLP_HICONSM, GetSystemMetrics(SM_CXSMICON)},
    };
    for (const auto& i : icons) {
        SCOPED_TRACE(i.name);
        HICON icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, i.index));
        ASSERT_NE(icon, nullptr);
        EXPECT_NE(icon, LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)));
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, i.width);
        EXPECT_EQ(colour.bmBitsPixel, 32) << "drawn with its own alpha channel";
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

// Moved to a monitor of another density, the window first names the size it wants there (its
// client area scaled exactly, not the whole window scaled and rounded), then takes the place the
// system suggests and lays its controls and font out anew; and back again.
TEST(Win32Window, FollowsTheDensityOfItsMonitor) {
    HWND window = Form1->GetNative().window;
    HWND button = Form1->Button1->GetNative().handle;
    HWND bar = Form1->StatusBar1->GetNative().handle;
    const UINT dpi = win32::WindowDpi(window);
    RECT before;
    GetWindowRect(window, &before);
    const Bounds buttonBefore = BoundsOf(button);
    const Bounds barBefore = BoundsOf(bar);

    // Asked for its size at its own density, it names the size it has: its client area is exact.
    SIZE here{};
    EXPECT_TRUE(SendMessageW(window, win32::GetDpiScaledSizeMessage, dpi, reinterpret_cast<LPARAM>(&here)));
    EXPECT_EQ(here.cx, before.right - before.left);
    EXPECT_EQ(here.cy, before.bottom - before.top);
    SIZE there{};
    EXPECT_TRUE(SendMessageW(window, win32::GetDpiScaledSizeMessage, 192, reinterpret_cast<LPARAM>(&there)));
    const RECT frame = win32::FrameAround(364, 168, GetWindowLongW(window, GWL_STYLE),
                                          GetWindowLongW(window, GWL_EXSTYLE), 192);
    EXPECT_EQ(there.cx, frame.right - frame.left);
    EXPECT_EQ(there.cy, frame.bottom - frame.top);

    RECT suggested{50, 60, 50 + there.cx, 60 + there.cy};
    SendMessageW(window, win32::DpiChangedMessage, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT moved;
    GetWindowRect(window, &moved);
    EXPECT_TRUE(EqualRect(&moved, &suggested));
    EXPECT_EQ(BoundsOf(button), (Bounds{104, 32, 150, 50}));
    EXPECT_EQ(BoundsOf(bar), (Bounds{0, 130, 364, 38}));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -22);
    EXPECT_EQ(SendMessageW(window, WM_GETFONT, 0, 0), SendMessageW(bar, WM_GETFONT, 0, 0));

    SendMessageW(window, win32::DpiChangedMessage, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&before));
    RECT back;
    GetWindowRect(window, &back);
    EXPECT_TRUE(EqualRect(&back, &before));
    EXPECT_EQ(BoundsOf(button), buttonBefore);
    EXPECT_EQ(BoundsOf(bar), barBefore);
}

// Each way a user has of pressing Run / Stop starts a worker; without port access it plays the
// failure tones, and the window is Idle again with the reason in the panel.
TEST(Win32Window, ClickAndEnterPressRunStop) {
    HWND window = Form1->GetNative().window;
    HWND button = Form1->Button1->GetNative().handle;
    const auto enter = [](HWND target) {
        PostMessageW(target, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageW(target, WM_KEYUP, VK_RETURN, 0);
        Application->ProcessMessages();
    };
    const struct {
        const char* name;
        std::function<void()> press;
    } presses[] = {
        {"mouse click", [button] { SendMessageW(button, BM_CLICK, 0, 0); }},
        {"Enter on the focused button",
         [&] {
             SetFocus(button);
             enter(button);
         }},
        {"Enter with no control focused",
         [&] {
             SetFocus(nullptr);
             enter(window);
         }},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        sim::Start(sim::Script({12, 0, 41, 500}, 0).WithoutPort());
        Form1->StatusBar1->SetPanelText(0, "");
        p.press(); // the run may end within the press, which serves the worker's calls
        ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
        EXPECT_EQ(sim::Events(), (std::vector<std::string>{"tone 600/100", "pause 50", "tone 600/100",
                                                           "pause 50", "tone 500/100"}));
        EXPECT_EQ(Form1->StatusBar1->PanelText(0), "No port: none");
    }
}

// The reason for a failed run as the user meets it: the status bar's own first part, and the text
// of the tooltip control that pops up over the bar.
TEST(Win32Window, ShowsWhyARunFailedInThePanelAndItsTooltip) {
    const std::string summary = "No port: inpout32.dll missing";
    const std::string reason = "No access to the parallel port at 0x378: inpout32.dll is neither in the "
                               "program's folder nor in the system folder";
    sim::Start(sim::Script({12, 0, 41, 500}, 0).WithoutPort(summary, reason));
    Form1->Button1->Click();
    ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));

    const TStatusBar::Native& bar = Form1->StatusBar1->GetNative();
    wchar_t panel[256] = {};
    SendMessageW(bar.handle, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(panel));
    EXPECT_EQ(win32::Narrow(panel), summary);

    HWND tooltip = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindMainFormsTooltip, reinterpret_cast<LPARAM>(&tooltip));
    ASSERT_NE(tooltip, nullptr) << "the status bar has a tooltip";
    ASSERT_EQ(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    wchar_t tip[1024] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.lpszText = tip;
    ASSERT_TRUE(SendMessageW(tooltip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(reinterpret_cast<HWND>(tool.uId), bar.handle);
    EXPECT_EQ(win32::Narrow(tip), reason);

    RECT part;
    SendMessageW(bar.handle, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
    HDC dc = GetDC(bar.handle);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(bar.handle, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, panel, static_cast<int>(wcslen(panel)), &extent);
    ReleaseDC(bar.handle, dc);
    EXPECT_LT(extent.cx, part.right - part.left) << "the summary fits the panel";
}

TEST(Win32Window, AnErrorInAHandlerIsShownInTheErrorBox) {
    TForm1 form;
    form.Button1->OnClick = [](TObject*) { throw Exception("The port is on fire"); };
    auto answer = AnswerMessageBox();
    form.Button1->Click();
    const MessageBoxSeen seen = answer.get();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, L"Orvantic");
    EXPECT_EQ(seen.text, L"The port is on fire");
    EXPECT_TRUE(seen.errorIcon);
}

// The worker's reports reach the window while the main thread sits in a modal loop: otherwise the
// worker, and with it the line, would hang high for as long as a message box is open.
TEST(Win32Window, ReportsAreServedWhileAMessageBoxIsOpen) {
    sim::Start(sim::Script({12, 0, 41, 998}, 600));
    Form1->Button1->Click();
    auto answer = AnswerMessageBox([] {
        const auto events = sim::Events();
        return std::find(events.begin(), events.end(), "out 888 0") != events.end();
    });
    Application->ShowException(Exception("modal"));
    const MessageBoxSeen seen = answer.get();
    EXPECT_TRUE(seen.conditionMet) << "a whole tick, report included, while the box was open";
    EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Latecy: 1 ms");
    Form1->Button1->Click();
    EXPECT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
}
