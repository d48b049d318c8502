#pragma once

// The whole program, its port the recording one (RecordingParportSystem.cpp), started on a desktop
// (an X server of the test's own, or a Wayland session one makes): pressed, its port writes read
// back, ended.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct PortWrite {
    double time; // seconds, CLOCK_REALTIME
    int value;
    pid_t writer;
};

// The program under test, as the test's command line names it.
const std::string& ProgramPath();

double Now(); // seconds, CLOCK_REALTIME

// Waits, looking every half millisecond (or as often as every says), until done says so or limit has
// passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30),
             std::chrono::microseconds every = std::chrono::microseconds(500));

// A file of this test process's own, in a folder that runs of the same test beside it (another
// build, another developer on the machine) do not share; the folder is left for a look when a
// test fails.
std::string ScratchFile(const std::string& name);

// A file for a child's output, made empty; closed on exec here, a child gets it through Spawn.
int OpenForWriting(const std::string& path);

std::string ReadText(const std::string& path);

// The command as a shell would take it, for messages.
std::string CommandLine(const std::vector<std::string>& arguments);

// How a process ended, from its wait status.
std::string DescribeStatus(int status);

// Starts a program; descriptors maps the child's descriptors to the parent's ones they are to be.
pid_t Spawn(std::vector<std::string> arguments, const std::vector<std::pair<int, int>>& descriptors = {});

int WaitForExit(pid_t pid);

// Whether a process has ended, and how, leaving it to be waited for.
bool Ended(pid_t pid, std::string& how);

// Where the program's window shows: how the program is started there, and how a key reaches its
// window. This one is the X11 display that DISPLAY names.
class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual std::vector<std::string> Command(const std::string& program) const { return {program}; }
    // Enter, as the keyboard gives it, on the program's window once it shows.
    virtual testing::AssertionResult PressEnter(pid_t program) const;
};

const Desktop& X11();

// The program with its port recorded in a log of its own; killed if the test leaves it running.
class Program {
  public:
    // errors: where the program's standard error goes; the test's own where none is given.
    explicit Program(const std::string& name, int errors = 2, const Desktop& desktop = X11());
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }
    std::vector<PortWrite> Writes() const;

    // Enter on the window's Run / Stop button, as the keyboard gives it, once the window shows.
    testing::AssertionResult PressEnter() const { return desktop_.PressEnter(pid_); }

    // Waits until the program itself has written value to the data register count times in all.
    bool WaitForOwnWrites(int value, int count) const;

    // Ends the program, which the caller waits for; it is then no longer this object's to kill.
    int End(int signal);

    // Waits for the program to end by itself; false if it is still there after limit.
    bool WaitForEnd(int& status, std::chrono::milliseconds limit);

    // Ends the program with SIGTERM and checks what a normal end leaves: exit status 0, a last
    // write of 0, and every write the program's own (its guard left without writing).
    void ExpectEndsOnItsOwnWithTheLineLow();

    // Enter starts a run that ticks, Enter again stops it and its guard ends with it; then the
    // program ends as above: a run's whole life from the keyboard, on whatever desktop it shows.
    void ExpectEnterStartsAndStopsARun();

  private:
    const Desktop& desktop_;
    std::string log_;
    pid_t pid_ = -1;
};
