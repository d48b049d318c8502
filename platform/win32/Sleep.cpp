#include "Sleep.h"

#include <windows.h>

namespace sys {

void Sleep(unsigned milliseconds) {
    ::Sleep(milliseconds); // 0 gives up the rest of the time slice
}

} // namespace sys
