#pragma once

// What the tests that make a desktop session of their own share: its environment, the commands
// run against it, and the processes it is made of.

#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Variables of this process's environment, which every process it starts inherits, set or unset
// for a while and restored afterwards.
class Environment {
  public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment();

    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

  private:
    void Save(const std::string& name);

    std::map<std::string, std::optional<std::string>> saved_;
};

// Runs a command to its end; returns what it wrote to standard output, and its wait status.
std::pair<std::string, int> Run(std::vector<std::string> command, int errors = STDERR_FILENO);

bool Succeeded(int status);

// The processes that process started and has not yet reaped: during a run, the run's guard.
std::vector<pid_t> ChildrenOf(pid_t process);

// Whether a process has ended and been reaped: by its parent, or, once that has died, by this
// process, the subreaper its orphans pass to.
bool Gone(pid_t process);
