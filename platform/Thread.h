#pragma once

#include <atomic>

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A worker thread in the style of the classic class library.
//
// Threads belong to the application: once Execute has returned, the library joins the thread and
// destroys the object, at the next thread creation or when the application's loop has ended.
// Create, resume, set the priority of and terminate threads on the main thread only.
// A process that exits while threads run (the window system's exit() when the display goes away)
// first stops them as ShutdownAll does, so each finishes what it was doing.
class TThread {
  public:
    struct Native;

    // Creates the operating-system thread; raises Exception when that fails.
    explicit TThread(bool CreateSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();
    void SetPriority(TThreadPriority priority);
    // Asks Execute to end; Execute decides when it looks.
    void Terminate() { terminated_.store(true, std::memory_order_release); }
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // From now on Synchronize runs nothing: the windows are going away.
    static void StopSynchronizing();
    // Stops synchronizing, tells every thread to end, resumes suspended ones and waits for all,
    // serving their Synchronize calls meanwhile without running them.
    static void ShutdownAll();

  protected:
    virtual void Execute() = 0;
    // Runs on the thread once Execute has ended, whether it returned or raised: the place to tell
    // the main thread (through Synchronize) that the thread is done.
    virtual void DoTerminate() {}

    // Runs method on the main thread and returns once it has run. Called on the main thread,
    // it runs the method at once. After the application's loop has ended it runs nothing.
    template <class TDerived> void Synchronize(void (TDerived::*method)()) {
        struct Call {
            TDerived* self;
            void (TDerived::*method)();
            static void Run(void* call) {
                auto* c = static_cast<Call*>(call);
                (c->self->*c->method)();
            }
        };
        Call call{static_cast<TDerived*>(this), method};
        SynchronizeCall(&Call::Run, &call);
    }

  private:
    static void ThreadMain(void* self);
    void SynchronizeCall(void (*run)(void*), void* call);

    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool suspended_;
    Native* native_;
};
