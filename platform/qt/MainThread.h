#pragma once

class QObject;

namespace main_thread {

// Called on the main thread once the application object exists: from then on its event loop,
// modal loops included, serves RunAndWait calls, until owner is destroyed.
void ServeRequestsWhile(QObject& owner);

} // namespace main_thread
