#include "MainThread.h"

#include "Exception.h"
#include "ThreadBackend.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace main_thread {

namespace {

// Requests travel through our own mailbox, guarded by a standard mutex, and the main thread is
// woken through an eventfd its event loop watches. The calling thread never enters Qt: Qt's
// posted-event queue is guarded by its own futex-based locks, which thread checkers cannot see,
// so every post from a worker would look like a race with the main thread's own events.
struct Request {
    void (*run)(void*);
    void* call;
    bool done;
    Request* next;
};

std::mutex mailboxMutex;
std::condition_variable requestDone;
Request* mailbox = nullptr;
std::atomic<int> wakeUp{-1};

// Whether there were any.
bool ServeRequests() {
    std::unique_lock<std::mutex> lock(mailboxMutex);
    const bool any = mailbox != nullptr;
    while (Request* request = mailbox) {
        mailbox = request->next;
        lock.unlock();
        request->run(request->call);
        lock.lock();
        request->done = true;
        requestDone.notify_all();
    }
    return any;
}

// While a worker reports each second, the loop goes through the empty mailbox just before the next
// one, so that the report finds it awake and the mailbox's code at hand (bench/README.md).
constexpr int WarmUpLeadMs = 2;
QTimer* warmUp = nullptr; // main thread only

void WakeBeforeNextSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int untilSecondMs = 1000 - static_cast<int>(now.tv_nsec / 1000000);
    warmUp->start(untilSecondMs > WarmUpLeadMs ? untilSecondMs - WarmUpLeadMs
                                               : untilSecondMs + 1000 - WarmUpLeadMs);
}

void Wake(int descriptor) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
}

void ServeMailbox() {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t drained = read(wakeUp.load(), &count, sizeof count);
    if (ServeRequests())
        WakeBeforeNextSecond();
}

} // namespace

void ServeRequestsWhile(QObject& owner) {
    if (wakeUp.load() >= 0)
        return;
    const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0)
        throw Exception(std::string("Cannot create the event through which a run reports to the window: ") +
                        std::strerror(errno));
    warmUp = new QTimer(&owner);
    warmUp->setSingleShot(true);
    warmUp->setTimerType(Qt::PreciseTimer);
    QObject::connect(warmUp, &QTimer::timeout, [] { Wake(wakeUp.load()); });
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &ServeMailbox);
    QObject::connect(notifier, &QObject::destroyed, [] {
        std::lock_guard<std::mutex> lock(mailboxMutex);
        close(wakeUp.exchange(-1));
    });
    wakeUp.store(descriptor);
}

void RunAndWait(void (*run)(void*), void* call) {
    Request request{run, call, false, nullptr};
    std::unique_lock<std::mutex> lock(mailboxMutex);
    const int descriptor = wakeUp.load();
    if (descriptor < 0)
        return; // no event loop to run it: nothing to show either
    Request** last = &mailbox;
    while (*last)
        last = &(*last)->next;
    *last = &request;
    Wake(descriptor);
    requestDone.wait(lock, [&request] { return request.done; });
}

void ServeUntil(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    // Without Qt: this also runs inside exit(), when Qt may have lost its display.
    while (!done()) {
        ServeRequests();
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace main_thread
