#pragma once

// The loop's code and a tick's up to the port's write, laid out together: the write's pages stay at hand.
// On Linux the stretch starts a page of its own (EdgePath.ld).
#define EDGE_PATH [[gnu::hot]]
