#pragma once

#include "Figures.h"

namespace bench {

// The figures for people, then all of them again as one JSON line for tools.
void PrintFigures(const Figures& figures);

} // namespace bench
