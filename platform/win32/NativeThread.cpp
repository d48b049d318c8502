/*
 * Implements the thread operations on Win32 threads. CreateSuspended allocates a Native that
 * carries the entry function and its argument to ThreadStart, which runs them on the new thread
 * once Resume has let it go. The other functions work through the handle in the same Native, which
 * the caller holds until Destroy.
 */
#include "Exception.h"
#include "ThreadBackend.h"
#include "Win32Native.h"

struct TThread::Native {
    HANDLE handle;
    void (*entry)(void*);
    void* argument;
};

namespace {

DWORD WINAPI ThreadStart(void* native) {
    auto* thread = static_cast<TThread::Native*>(native);
    thread->entry(thread->argument);
    return 0;
}

int ToWindows(TThreadPriority priority) {
    switch (priority) {
    case tpIdle:
        return THREAD_PRIORITY_IDLE;
    case tpLowest:
        return THREAD_PRIORITY_LOWEST;
    case tpLower:
        return THREAD_PRIORITY_BELOW_NORMAL;
    case tpNormal:
        return THREAD_PRIORITY_NORMAL;
    case tpHigher:
        return THREAD_PRIORITY_ABOVE_NORMAL;
    case tpHighest:
        return THREAD_PRIORITY_HIGHEST;
    case tpTimeCritical:
        return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return THREAD_PRIORITY_NORMAL;
}

} // namespace

namespace thread_backend {

TThread::Native* CreateSuspended(void (*entry)(void*), void* argument) {
    auto* native = new TThread::Native{nullptr, entry, argument};
    native->handle = CreateThread(nullptr, 0, &ThreadStart, native, CREATE_SUSPENDED, nullptr);
    if (!native->handle) {
        // Read before the delete, which could change the thread's last error.
        const DWORD error = GetLastError();
        delete native;
        throw Exception("Thread creation error: " + win32::ErrorText(error));
    }
    return native;
}

void Resume(TThread::Native& thread) {
    ResumeThread(thread.handle);
}

void SetPriority(TThread::Native& thread, TThreadPriority priority) {
    SetThreadPriority(thread.handle, ToWindows(priority));
}

void Join(TThread::Native& thread) {
    // Waits without a time limit, so a thread that was never resumed would block the caller for
    // good.
    WaitForSingleObject(thread.handle, INFINITE);
}

void Destroy(TThread::Native* thread) {
    // Closing the handle does not stop the thread, and ThreadStart reads the Native when it
    // begins: Join comes first.
    CloseHandle(thread->handle);
    delete thread;
}

} // namespace thread_backend
