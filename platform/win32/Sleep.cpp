#include "Sleep.h"

#include "EdgePath.h"

#include <windows.h>

namespace sys {

EDGE_PATH void Sleep(unsigned milliseconds) {
    ::Sleep(milliseconds); // 0 gives up the rest of the time slice
}

} // namespace sys
