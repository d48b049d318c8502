#include "ThreadBackend.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace main_thread {

void RunAndWait(void (*run)(void*), void* call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop to run it: nothing to show either
    QMetaObject::invokeMethod(
        app, [run, call] { run(call); }, Qt::BlockingQueuedConnection);
}

void ServeUntil(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    while (!done()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace main_thread
