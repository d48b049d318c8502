#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What tests need to run a program of ours as a separate process, set up the folders around it
// and read back what the stand-in port library recorded.

// An empty folder of the given name under the temporary folder; removed again when the object goes.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // A subfolder, made if missing.
    std::filesystem::path Sub(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Sets an environment variable, which started processes inherit, for as long as it lives.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const std::wstring& name, const std::wstring& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::wstring name_;
    std::wstring old_;
    bool had_;
};

// A started program, ended by force if the test leaves it running.
class Process {
  public:
    // Starts program in workingFolder; its standard error goes to errorFile where one is given.
    Process(const std::filesystem::path& program, const std::wstring& arguments,
            const std::filesystem::path& workingFolder, const std::filesystem::path& errorFile = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    DWORD Id() const { return info_.dwProcessId; }
    // Waits for the end and gives the exit code; STILL_ACTIVE if it did not end within the limit,
    // which is generous: 32-bit Wine runs under emulation, slowly on a busy machine.
    DWORD Wait(DWORD limitMs = 120000);

  private:
    PROCESS_INFORMATION info_{};
};

struct PortWrite {
    int port;
    int value;
    unsigned long long time; // as PreciseSystemTime gives it
};

// The writes the stand-in library recorded in log, in order; none if there is no log.
std::vector<PortWrite> ReadPortLog(const std::filesystem::path& log);

// The pulses among the writes: how often the line went back to 0 at the first port.
int Pulses(const std::vector<PortWrite>& writes);

std::string ReadText(const std::filesystem::path& file);

// Waits for condition, giving up after a while: nothing here depends on how fast things happen, and
// 32-bit Wine runs under emulation, slowly on a busy machine. False when it gave up.
constexpr int WaitLimitSeconds = 120;
bool WaitFor(const std::function<bool()>& condition);

// The program's window once it shows (visible, titled "Orvantic"); none where the program ends
// first or no window shows in time.
HWND ProgramWindow(Process& program);
