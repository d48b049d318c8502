#pragma once

#include <functional>

// Starts a run, ends the program with end() while the first tick is being reported, runs the
// application's loop until it is over, and checks what a user relies on: the line ends low, the
// window got no report once it was closed, and the window no longer refers to the worker, which
// the library has freed although its end notification could not run.
// closesAtOnce: end() closes the main form itself, rather than asking for it to be closed.
void EndMidTickAndCheck(const std::function<void()>& end, bool closesAtOnce);
