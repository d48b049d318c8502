#pragma once

#include <cstdio>
#include <string>
#include <vector>

// What the process writes to standard error while one of these lives, kept rather than shown.
class StandardError {
  public:
    StandardError();
    ~StandardError();
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

    // The lines written so far.
    std::vector<std::string> Lines();

  private:
    int saved_;
    std::FILE* file_;
};
