#pragma once

#include <windows.h>

// Loading the port-access library where only an administrator can have put it: the program's own
// folder and the system folder. The current directory and PATH stay out of the search, so that a
// library of the same name planted in a document folder is never run.
namespace port_library {

// The first of the two ways below that the system supports; null when the library is in neither folder.
HMODULE Load(const char* fileName);

// Through the loader's own search flags (Windows 8 on, and Windows 7 and Vista with update KB2533623).
HMODULE LoadWithSearchFlags(const char* fileName);
// Elsewhere by full paths: the program's folder first, then the system folder.
HMODULE LoadFromFullPaths(const char* fileName);

} // namespace port_library
