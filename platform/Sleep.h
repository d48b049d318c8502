#pragma once

namespace sys {

// Pauses the calling thread; 0 gives up the rest of its time slice.
void Sleep(unsigned milliseconds);

} // namespace sys
