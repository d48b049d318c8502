#pragma once

// Marks the code the clock loop runs on every pass, and the code a tick runs from the reading that
// sees a new second to the port's write. The compiler gives such functions a section of their own
// and the linker lays them out side by side, so that the write runs from pages that every pass
// keeps in the processor's caches and address translation. Laid out wherever they fell, the write's
// code shared no page with the passes, and whether its page was still at hand when the second came
// depended on where the program happened to be loaded: from the reading to the write took 0.06 to
// 0.67 us at p50 from one start of the same build to the next (0.09 to 0.12 us in each start with
// the addresses fixed), and 0.08 to 0.10 us laid out together. A port library loaded at run time
// (Windows) has its own pages, which this cannot reach.
#define EDGE_PATH [[gnu::hot]]
