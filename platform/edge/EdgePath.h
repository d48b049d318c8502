#pragma once

// Laid out together, the loop's code and a tick's up to the port's write run from pages each pass keeps at hand.
#define EDGE_PATH [[gnu::hot]]
