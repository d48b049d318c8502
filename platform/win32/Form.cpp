#include "Dpi.h"
#include "Thread.h"
#include "Win32Native.h"

#include <commctrl.h>

#include <algorithm>

namespace {

const wchar_t* const FormClassName = L"OrvanticForm";
const wchar_t* const ProgramIconName = L"MAINICON";
// IsDialogMessage clicks the control with id IDOK on Enter; the other buttons count up from here.
constexpr int FirstButtonId = 100;

struct WindowStyle {
    DWORD style;
    DWORD exStyle;
};

WindowStyle ToStyle(TBorderStyle border) {
    const DWORD exStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
    if (border == TBorderStyle::Sizeable)
        return {WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, exStyle};
    return {WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, exStyle | WS_EX_DLGMODALFRAME};
}

int ToColorIndex(TColor color) {
    return color == TColor::BtnFace ? COLOR_BTNFACE : COLOR_WINDOW;
}

// The right edge of each part; the last one reaches the bar's right edge.
std::vector<int> PartEdges(const TStatusBarDescription& bar) {
    const std::vector<int> widths =
        bar.SimplePanel || bar.PanelWidths.empty() ? std::vector<int>{0} : bar.PanelWidths;
    std::vector<int> edges;
    int edge = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        edge += widths[i];
        edges.push_back(i + 1 == widths.size() ? -1 : edge);
    }
    return edges;
}

// Places the controls and makes the font for the given density, as the classic library scales its
// forms: positions, sizes and the font's height grow by dpi / 96.
void LayOut(TForm::Native& form, UINT dpi) {
    HFONT font =
        CreateFontW(win32::ScaleToDpi(form.fontDescription.Height, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                    FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, win32::Widen(form.fontDescription.Name).c_str());
    for (const TPlacedControl& control : form.controls) {
        const RECT place = win32::ScaleToDpi(control.bounds, dpi);
        SetWindowPos(control.handle, nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(control.handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (!control.partEdges.empty()) {
            std::vector<int> edges;
            for (int edge : control.partEdges)
                edges.push_back(edge < 0 ? edge : win32::ScaleToDpi(edge, dpi));
            SendMessageW(control.handle, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
        }
    }
    if (form.font)
        DeleteObject(form.font);
    form.font = font;
}

LRESULT HandleMessage(TForm::Native& form, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case win32::GetDpiScaledSizeMessage: {
        // Asked before a change of density for the window's size there: the frame around the
        // client area scaled exactly, where the system's linear scaling of the whole window would
        // round the client area off.
        const UINT dpi = static_cast<UINT>(wParam);
        const RECT frame = win32::FrameAround(
            win32::ScaleToDpi(form.clientWidth, dpi), win32::ScaleToDpi(form.clientHeight, dpi),
            GetWindowLongW(form.window, GWL_STYLE), GetWindowLongW(form.window, GWL_EXSTYLE), dpi);
        *reinterpret_cast<SIZE*>(lParam) = {frame.right - frame.left, frame.bottom - frame.top};
        return TRUE;
    }
    case win32::DpiChangedMessage: {
        // Moved to a monitor of another density, or the density changed: the system suggests the
        // window's new place and size.
        LayOut(form, LOWORD(wParam));
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(form.window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            for (const auto& [handle, button] : form.buttons)
                if (handle == reinterpret_cast<HWND>(lParam)) {
                    button->Click();
                    return 0;
                }
        break;
    case WM_GETFONT: // a plain window keeps no font of its own
        return reinterpret_cast<LRESULT>(form.font);
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(form.window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(form.background));
        return 1;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(form.window, focus))
                form.lastFocus = focus;
        }
        break;
    case WM_SETFOCUS:
        // Like a dialog, hand the focus on to a control: the one left last, else the first in tab order.
        if (HWND target = form.lastFocus ? form.lastFocus : GetNextDlgTabItem(form.window, nullptr, FALSE))
            SetFocus(target);
        return 0;
    case WM_ENDSESSION:
        // Windows ends the program as soon as this returns, whatever the worker is doing: it is
        // to finish its tick, and so leave the line low, first.
        if (wParam && form.owner == Application->MainForm()) {
            SendMessageW(form.window, WM_CLOSE, 0, 0);
            TThread::ShutdownAll();
        }
        return 0;
    case WM_CLOSE:
        // As in the classic library, a closed form is hidden and lives on with its controls;
        // closing the main form ends the application's loop.
        ShowWindow(form.window, SW_HIDE);
        Application->FormClosed(form.owner);
        if (form.owner == Application->MainForm())
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(form.window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<TForm::Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        form = static_cast<TForm::Native*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    return HandleMessage(*form, message, wParam, lParam);
}

ATOM FormClass() {
    static const ATOM atom = [] {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                            ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &FormProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        // The program's icon, where its executable carries one under the classic library's name:
        // for the title bar, the task bar and Alt+Tab.
        HINSTANCE program = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(program, ProgramIconName);
        if (windowClass.hIcon)
            windowClass.hIconSm = static_cast<HICON>(LoadImageW(program, ProgramIconName, IMAGE_ICON,
                                                                GetSystemMetrics(SM_CXSMICON),
                                                                GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        else
            windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = FormClassName;
        return RegisterClassExW(&windowClass);
    }();
    return atom;
}

// Created without a place: LayOut gives it one, with the font.
HWND CreateChild(const wchar_t* className, const std::string& text, DWORD style, HWND parent, int id) {
    HWND child = CreateWindowExW(0, className, win32::Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0,
                                 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
    if (!child)
        throw Exception("Error creating window: " + win32::ErrorText(GetLastError()));
    return child;
}

// A tooltip for the whole of control, with no text yet: it shows nothing until it gets some.
HWND CreateHint(HWND control, HWND form) {
    HWND hint = CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hint)
        throw Exception("Error creating window: " + win32::ErrorText(GetLastError()));
    TTTOOLINFOW tool = win32::HintTool(control);
    tool.uFlags |= TTF_SUBCLASS;
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(hint, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    return hint;
}

} // namespace

namespace win32 {

TTTOOLINFOW HintTool(HWND control) {
    TTTOOLINFOW tool{};
    // The size every version of the common controls accepts.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    return tool;
}

void RegisterWindowClasses() {
    FormClass();
}

bool IsFormNavigation(MSG& msg) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    return root && GetClassLongPtrW(root, GCW_ATOM) == FormClass() && IsDialogMessageW(root, &msg);
}

} // namespace win32

TForm::TForm(const TFormDescription& description) : native_(std::make_unique<Native>()) {
    Native& form = *native_;
    form.owner = this;
    form.background = ToColorIndex(description.Color);
    form.fontDescription = description.Font;
    form.clientWidth = description.ClientWidth;
    form.clientHeight = description.ClientHeight;
    const WindowStyle style = ToStyle(description.BorderStyle);
    // Made at 96 dpi first: only the window knows the density of the monitor it is on.
    // FormProc stores the window in form as it is being created.
    FormClass();
    if (!CreateWindowExW(style.exStyle, FormClassName, win32::Widen(description.Caption).c_str(), style.style,
                         description.Left, description.Top, description.ClientWidth, description.ClientHeight,
                         nullptr, nullptr, GetModuleHandleW(nullptr), &form))
        throw Exception("Error creating window: " + win32::ErrorText(GetLastError()));

    try {
        // Tab walks the controls in the order they were created.
        std::vector<const TButtonDescription*> inTabOrder;
        for (const TButtonDescription& b : description.Buttons)
            inTabOrder.push_back(&b);
        std::stable_sort(inTabOrder.begin(), inTabOrder.end(),
                         [](const auto* a, const auto* b) { return a->TabOrder < b->TabOrder; });
        int nextId = FirstButtonId;
        bool haveDefault = false;
        for (const TButtonDescription* b : inTabOrder) {
            const bool isDefault = b->Default && !haveDefault;
            haveDefault = haveDefault || isDefault;
            HWND handle = CreateChild(WC_BUTTONW, b->Caption,
                                      WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                      form.window, isDefault ? IDOK : nextId++);
            form.controls.push_back({handle, b->Bounds, {}});
            buttons_.push_back(std::make_unique<TButton>(
                b->Name, std::make_unique<TButton::Native>(TButton::Native{handle})));
            form.buttons.emplace_back(handle, buttons_.back().get());
        }

        for (const TStatusBarDescription& s : description.StatusBars) {
            // Placed where the description says rather than where the control would put itself.
            HWND handle = CreateChild(STATUSCLASSNAMEW, "", CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                                      form.window, 0);
            form.controls.push_back({handle, s.Bounds, PartEdges(s)});
            statusBars_.push_back(
                std::make_unique<TStatusBar>(s.Name, std::make_unique<TStatusBar::Native>(TStatusBar::Native{
                                                         handle, CreateHint(handle, form.window)})));
        }

        const UINT dpi = win32::WindowDpi(form.window);
        LayOut(form, dpi);
        const RECT frame =
            win32::FrameAround(win32::ScaleToDpi(form.clientWidth, dpi),
                               win32::ScaleToDpi(form.clientHeight, dpi), style.style, style.exStyle, dpi);
        SetWindowPos(form.window, nullptr, win32::ScaleToDpi(description.Left, dpi),
                     win32::ScaleToDpi(description.Top, dpi), frame.right - frame.left,
                     frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } catch (...) {
        DestroyWindow(form.window);
        if (form.font)
            DeleteObject(form.font);
        throw;
    }
}

TForm::~TForm() {
    DestroyWindow(native_->window);
    DeleteObject(native_->font);
}

std::string TForm::Caption() const {
    return win32::WindowText(native_->window);
}

void TForm::Show() {
    ShowWindow(native_->window, SW_SHOW);
    SetForegroundWindow(native_->window);
    SetFocus(native_->window);
    UpdateWindow(native_->window);
}

void TForm::Close() {
    SendMessageW(native_->window, WM_CLOSE, 0, 0);
}
