#include "ThreadIdentity.h"

#include <thread>

namespace {

// Static initialisation runs on the main thread.
const std::thread::id mainThreadId = std::this_thread::get_id();

} // namespace

namespace thread_identity {

bool OnMainThread() {
    return std::this_thread::get_id() == mainThreadId;
}

} // namespace thread_identity
