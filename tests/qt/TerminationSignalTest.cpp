#include "EndMidTick.h"

#include <gtest/gtest.h>

#include <csignal>

// Ctrl+C, kill and the end of a session end the program as closing its window does.
TEST(TerminationSignals, EndTheProgramAsClosingTheWindowDoes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EndMidTickAndCheck([signal] { std::raise(signal); }, false);
    }
}
