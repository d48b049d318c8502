#pragma once

#include "Figures.h"

namespace bench {

// One run of the worker with its floors, on the machine as it is or beside a load of the
// benchmark's own.
struct Phase {
    unsigned busyProcesses = 0; // to start for it: one per processor makes the loaded phase
    RunSpan span;               // startNs stays 0 where the run never began
    Floor floor{};
    // What the run recorded, analysed by the driver once the worker has ended. A run cut short is
    // analysed by the caller once every thread has finished, since the worker may still be writing
    // its records when the driver notices.
    Figures figures;

    bool Began() const { return span.startNs != 0; }
};

} // namespace bench
