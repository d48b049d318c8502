#pragma once

#include "Thread.h"

#include <functional>

// What each platform supplies to TThread: the operating-system thread itself, and a way to
// have the main thread run something while the caller waits. Not for use outside platform/.

namespace thread_backend {

// Starts a thread that runs entry(argument) once Resume is called; raises Exception on failure.
TThread::Native* CreateSuspended(void (*entry)(void*), void* argument);
void Resume(TThread::Native& thread);
void SetPriority(TThread::Native& thread, TThreadPriority priority);
void Join(TThread::Native& thread);
void Destroy(TThread::Native* thread);

} // namespace thread_backend

namespace main_thread {

// Called from another thread: the main thread runs run(call) from its event loop, also
// inside modal loops; returns once it has.
void RunAndWait(void (*run)(void*), void* call);
// Called on the main thread: serves RunAndWait calls, and nothing else, until done() holds. It may
// run inside exit(), where the toolkit may have lost its display.
void ServeUntil(const std::function<bool()>& done);

} // namespace main_thread
