#pragma once

// The loop's code and a tick's up to the port's write, laid out together: the write's pages stay at hand.
#define EDGE_PATH [[gnu::hot]]
