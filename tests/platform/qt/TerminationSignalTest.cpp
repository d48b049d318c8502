#include "EndMidTick.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

// Ctrl+C, kill, the end of a session and Ctrl+\ end the program as closing its window does.
TEST(TerminationSignals, EndTheProgramAsClosingTheWindowDoes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        EndMidTickAndCheck([signal] { std::raise(signal); }, false);
    }
}
