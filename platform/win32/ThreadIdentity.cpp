#include "ThreadIdentity.h"

#include <windows.h>

namespace {

// Static initialisation runs on the main thread.
const DWORD mainThreadId = GetCurrentThreadId();

} // namespace

namespace thread_identity {

bool OnMainThread() {
    return GetCurrentThreadId() == mainThreadId;
}

} // namespace thread_identity
