#pragma once

#include <stdexcept>
#include <string>

// The class library's error class: what the application object shows in its error box.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};
