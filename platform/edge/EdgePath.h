#pragma once

// The code every pass of the clock loop runs and the code a tick runs up to the port's write, laid
// out together so that the write runs from pages the passes keep at hand (figures: bench/README.md).
#define EDGE_PATH [[gnu::hot]]
