#include "StandardError.h"

#include <unistd.h>

StandardError::StandardError() : saved_(-1), file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (file_)
        dup2(fileno(file_), STDERR_FILENO);
}

StandardError::~StandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    if (file_)
        std::fclose(file_);
}

std::vector<std::string> StandardError::Lines() {
    std::fflush(stderr);
    std::vector<std::string> lines;
    if (!file_)
        return lines;
    std::rewind(file_);
    char line[1024];
    while (std::fgets(line, sizeof line, file_))
        lines.emplace_back(line);
    std::fseek(file_, 0, SEEK_END);
    return lines;
}
