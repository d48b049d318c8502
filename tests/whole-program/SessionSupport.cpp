#include "SessionSupport.h"

#include "WholeProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

Environment::~Environment() {
    for (const auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void Environment::Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void Environment::Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
}

void Environment::Save(const std::string& name) {
    if (saved_.count(name))
        return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

std::pair<std::string, int> Run(std::vector<std::string> command, int errors) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return {"", -1};
    const pid_t pid = Spawn(std::move(command), {{STDOUT_FILENO, output[1]}, {STDERR_FILENO, errors}});
    close(output[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(output[0]);
    return {text, pid > 0 ? WaitForExit(pid) : -1};
}

bool Succeeded(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<pid_t> ChildrenOf(pid_t process) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;)
            children.push_back(child);
    }
    return children;
}

bool Gone(pid_t process) {
    return waitpid(process, nullptr, WNOHANG) == process || (kill(process, 0) != 0 && errno == ESRCH);
}
