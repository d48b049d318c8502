#pragma once

#include "Figures.h"

namespace bench {

// The figures of one phase for people, with the goals that hold for it.
void PrintFigures(const Figures& figures);
// All figures of both phases as one JSON line for tools: the loaded phase's, where there is one,
// as the object "loaded" with the same fields.
void PrintJson(const Figures& idle, const Figures* loaded);
// The main figures of both phases side by side.
void PrintSideBySide(const Figures& idle, const Figures& loaded);

} // namespace bench
