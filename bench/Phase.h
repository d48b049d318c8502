#pragma once

#include "Figures.h"

namespace bench {

// One run of the worker with its floors, on the machine as it is or beside a load of the
// benchmark's own.
struct Phase {
    unsigned busyProcesses = 0; // to start for it: one per processor makes the loaded phase
    bool measured = false;      // the run began: figures holds what it recorded
    Figures figures;
};

} // namespace bench
