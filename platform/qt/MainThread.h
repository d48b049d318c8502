#pragma once

class QObject;

namespace main_thread {

// Called on the main thread once the application object exists: from then on its event loop,
// modal loops included, serves RunAndWait calls, until owner is destroyed. Raises Exception where
// the main thread's wake-up cannot be set up: no worker could report back.
void ServeRequestsWhile(QObject& owner);

} // namespace main_thread
