#pragma once

// The whole program, its port the recording one (RecordingParportSystem.cpp), started on an X
// server of the test's own: pressed, its port writes read back, ended.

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

// Waits, looking every half millisecond, until done says so or limit has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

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

// The program with its port recorded in a log of its own; killed if the test leaves it running.
class Program {
  public:
    // errors: where the program's standard error goes; the test's own where none is given.
    explicit Program(const std::string& name, int errors = 2);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }
    std::vector<PortWrite> Writes() const;

    // Enter on the window's Run / Stop button, as the keyboard gives it, once the window shows.
    testing::AssertionResult PressEnter() const;

    // Waits until the program itself has written value to the data register count times in all.
    bool WaitForOwnWrites(int value, int count) const;

    // Ends the program, which the caller waits for; it is then no longer this object's to kill.
    int End(int signal);

    // Waits for the program to end by itself; false if it is still there after limit.
    bool WaitForEnd(int& status, std::chrono::milliseconds limit);

  private:
    // Whether the program has ended, and how, leaving it to be waited for.
    bool Ended(std::string& how) const;

    std::string log_;
    pid_t pid_ = -1;
};
