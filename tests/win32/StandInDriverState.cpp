#include <windows.h>

// The stand-in's answer to whether its kernel driver is open, as the library's later versions
// export it: the build of each variant sets STANDIN_DRIVER_OPEN.
extern "C" BOOL __stdcall IsInpOutDriverOpen() {
    return STANDIN_DRIVER_OPEN;
}
