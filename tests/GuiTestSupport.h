#pragma once

#include "Forms.h"

#include <chrono>
#include <functional>
#include <thread>

// Keeps the main thread's event loop turning until condition holds; false if it never does.
// The limit only guards against a hang: nothing here depends on how fast things happen.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
