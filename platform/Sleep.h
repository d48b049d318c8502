#pragma once

namespace sys {

// Pauses the calling thread. 0 is one zero-length sleep: it lets other threads run and comes back
// at the calling thread's next turn, which each system gives in its own way (see its Sleep.cpp).
void Sleep(unsigned milliseconds);

} // namespace sys
