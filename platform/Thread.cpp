#include "Thread.h"

#include "Forms.h"
#include "ThreadBackend.h"
#include "ThreadIdentity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Set while the application tears down: Synchronize calls then run nothing.
std::atomic<bool> closing{false};

// Every thread object not yet destroyed; touched on the main thread only.
std::vector<TThread*>& LiveThreads() {
    static std::vector<TThread*> threads;
    return threads;
}

void DestroyFinished() {
    auto& threads = LiveThreads();
    auto finished = std::stable_partition(threads.begin(), threads.end(),
                                          [](const TThread* thread) { return !thread->Finished(); });
    std::vector<TThread*> ended(finished, threads.end());
    threads.erase(finished, threads.end());
    for (TThread* thread : ended)
        delete thread;
}

// Once the application's loop has ended, ShutdownAll has stopped every thread. One still running at
// exit means the process is ending from under the loop, as the window system's exit() does when the
// display goes away: the threads finish what they were doing before the statics they use are gone.
void StopThreadsAtExit() {
    // Called on another thread, exit() leaves the main thread still using the threads' list.
    if (!thread_identity::OnMainThread())
        return;
    const auto& threads = LiveThreads();
    if (std::all_of(threads.begin(), threads.end(), [](const TThread* thread) { return thread->Finished(); }))
        return;
    std::fprintf(stderr, "%s: ended by the window system during a run; the run was stopped first\n",
                 Application->Title().c_str());
    TThread::ShutdownAll();
}

} // namespace

TThread::TThread(bool CreateSuspended) : suspended_(true) {
    DestroyFinished();
    // Registered after the threads' list and the main thread's mailbox exist, it runs before they
    // are destroyed.
    [[maybe_unused]] static const int stopsAtExit = std::atexit(&StopThreadsAtExit);
    native_ = thread_backend::CreateSuspended(&TThread::ThreadMain, this);
    LiveThreads().push_back(this);
    if (!CreateSuspended)
        Resume();
}

TThread::~TThread() {
    thread_backend::Join(*native_);
    thread_backend::Destroy(native_);
}

void TThread::Resume() {
    if (!suspended_)
        return;
    suspended_ = false;
    thread_backend::Resume(*native_);
}

void TThread::SetPriority(TThreadPriority priority) {
    thread_backend::SetPriority(*native_, priority);
}

void TThread::ThreadMain(void* self) {
    auto* thread = static_cast<TThread*>(self);
    // An error escaping Execute ends the thread as returning does, as in the classic library: the
    // termination hook runs all the same.
    try {
        thread->Execute();
    } catch (...) {
    }
    try {
        thread->DoTerminate();
    } catch (...) {
    }
    // The last touch: from here on the main thread may destroy the object.
    thread->finished_.store(true, std::memory_order_release);
}

void TThread::SynchronizeCall(void (*run)(void*), void* call) {
    if (thread_identity::OnMainThread()) {
        run(call);
        return;
    }
    struct Guarded {
        void (*run)(void*);
        void* call;
        static void Run(void* guarded) {
            auto* g = static_cast<Guarded*>(guarded);
            if (closing.load(std::memory_order_acquire))
                return;
            Application->HandleEvent([g] { g->run(g->call); });
        }
    };
    Guarded guarded{run, call};
    main_thread::RunAndWait(&Guarded::Run, &guarded);
}

void TThread::StopSynchronizing() {
    closing.store(true, std::memory_order_release);
}

void TThread::ShutdownAll() {
    StopSynchronizing();
    auto& threads = LiveThreads();
    for (TThread* thread : threads) {
        thread->Terminate();
        thread->Resume();
    }
    main_thread::ServeUntil([&threads] {
        return std::all_of(threads.begin(), threads.end(), [](const TThread* t) { return t->Finished(); });
    });
    DestroyFinished();
    closing.store(false, std::memory_order_release);
}
