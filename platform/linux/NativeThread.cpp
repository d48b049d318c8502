#include "Exception.h"
#include "ThreadBackend.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

struct TThread::Native {
    std::mutex mutex;
    std::condition_variable resumed;
    bool running = false;
    std::thread thread;
};

namespace thread_backend {

TThread::Native* CreateSuspended(void (*entry)(void*), void* argument) {
    auto* native = new TThread::Native;
    try {
        native->thread = std::thread([native, entry, argument] {
            {
                std::unique_lock<std::mutex> lock(native->mutex);
                native->resumed.wait(lock, [native] { return native->running; });
            }
            entry(argument);
        });
    } catch (const std::system_error& error) {
        delete native;
        throw Exception(std::string("Thread creation error: ") + error.what());
    }
    return native;
}

void Resume(TThread::Native& thread) {
    {
        std::lock_guard<std::mutex> lock(thread.mutex);
        thread.running = true;
    }
    thread.resumed.notify_one();
}

void SetPriority(TThread::Native& thread, TThreadPriority priority) {
    // Ordinary Linux programs have one time-sharing class; only the idle class lies below it.
    const int policy = priority == tpIdle ? SCHED_IDLE : SCHED_OTHER;
    sched_param parameters{};
    parameters.sched_priority = 0;
    pthread_setschedparam(thread.thread.native_handle(), policy, &parameters);
}

void Join(TThread::Native& thread) {
    if (thread.thread.joinable())
        thread.thread.join();
}

void Destroy(TThread::Native* thread) {
    delete thread;
}

} // namespace thread_backend
