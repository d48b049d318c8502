#include "ProcessSupport.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& name)
    : path_(fs::temp_directory_path() / ("orvantic-" + name + "-" + std::to_string(GetCurrentProcessId()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path ScratchFolder::Sub(const std::string& name) const {
    fs::create_directories(path_ / name);
    return path_ / name;
}

ScopedEnvironment::ScopedEnvironment(const std::wstring& name, const std::wstring& value) : name_(name) {
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    had_ = size > 0;
    if (had_) {
        old_.resize(size);
        old_.resize(GetEnvironmentVariableW(name.c_str(), old_.data(), size));
    }
    SetEnvironmentVariableW(name.c_str(), value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

Process::Process(const fs::path& program, const std::wstring& arguments, const fs::path& workingFolder,
                 const fs::path& errorFile) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE error = INVALID_HANDLE_VALUE;
    if (!errorFile.empty()) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        error = CreateFileW(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = error;
    }
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, workingFolder.c_str(), &startup, &info_);
    if (error != INVALID_HANDLE_VALUE)
        CloseHandle(error);
    if (!started)
        throw std::runtime_error("cannot start " + program.string() + ": error " +
                                 std::to_string(GetLastError()));
}

Process::~Process() {
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, INFINITE);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

DWORD Process::Wait(DWORD limitMs) {
    if (WaitForSingleObject(info_.hProcess, limitMs) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

std::vector<PortWrite> ReadPortLog(const fs::path& log) {
    std::vector<PortWrite> writes;
    std::ifstream in(log);
    PortWrite write{};
    while (in >> write.port >> write.value >> write.time)
        writes.push_back(write);
    return writes;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int Pulses(const std::vector<PortWrite>& writes) {
    int pulses = 0;
    for (const PortWrite& write : writes)
        pulses += write.value == 0 && write.port == 888;
    return pulses;
}

bool WaitFor(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(WaitLimitSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

struct Search {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindProgramWindow(HWND window, LPARAM search) {
    auto& s = *reinterpret_cast<Search*>(search);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t title[32];
    if (process == s.process && IsWindowVisible(window) && GetWindowTextW(window, title, 32) &&
        std::wstring(title) == L"Orvantic") {
        s.window = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND ProgramWindow(Process& program) {
    Search search{program.Id(), nullptr};
    WaitFor([&] {
        EnumWindows(&FindProgramWindow, reinterpret_cast<LPARAM>(&search));
        return search.window != nullptr || program.Wait(0) != STILL_ACTIVE;
    });
    return search.window;
}
