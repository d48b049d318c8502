#include "ThreadBackend.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace main_thread {

namespace {

// Requests travel through our own mailbox, guarded by a standard mutex, and Qt only wakes the main
// thread up with an empty event. Qt's blocking connection would do the same with a semaphore and a
// call object of its own, which thread checkers cannot see into.
struct Request {
    void (*run)(void*);
    void* call;
    bool done;
    Request* next;
};

std::mutex mailboxMutex;
std::condition_variable requestDone;
Request* mailbox = nullptr;

void ServeMailbox() {
    std::unique_lock<std::mutex> lock(mailboxMutex);
    while (Request* request = mailbox) {
        mailbox = request->next;
        lock.unlock();
        request->run(request->call);
        lock.lock();
        request->done = true;
        requestDone.notify_all();
    }
}

// Lives on the main thread; any event it receives is the signal to look into the mailbox.
class Postman : public QObject {
  public:
    bool event(QEvent* event) override {
        ServeMailbox();
        return QObject::event(event);
    }
};

Postman& MainThreadPostman(QCoreApplication& app) {
    static Postman* postman = [&app] {
        auto* created = new Postman;
        created->moveToThread(app.thread());
        return created;
    }();
    return *postman;
}

} // namespace

void RunAndWait(void (*run)(void*), void* call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop to run it: nothing to show either
    Postman& postman = MainThreadPostman(*app);
    Request request{run, call, false, nullptr};
    std::unique_lock<std::mutex> lock(mailboxMutex);
    Request** last = &mailbox;
    while (*last)
        last = &(*last)->next;
    *last = &request;
    // Made while the mailbox is locked, so that the event exists before the main thread can look.
    QCoreApplication::postEvent(&postman, new QEvent(QEvent::User));
    requestDone.wait(lock, [&request] { return request.done; });
}

void ServeUntil(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    while (!done()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace main_thread
