#pragma once

// Which thread runs the caller, in each platform's own notion of a thread's identity: the C++
// library's where it has one, the system's where it does not (Windows builds for XP).
namespace thread_identity {

// True on the thread that ran the program's static initialisation: the main thread.
bool OnMainThread();

} // namespace thread_identity
