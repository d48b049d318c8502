#pragma once

#include <windows.h>

#include <string>

// Loading the port-access library where only an administrator can have put it: the program's own
// folder and the system folder. The current directory and PATH stay out of the search, so that a
// library of the same name planted in a document folder is never run.
namespace port_library {

// The first of the two ways below that the system supports. Null when it loaded no library, with
// the reason in GetLastError.
HMODULE Load(const wchar_t* fileName);

// Through the loader's own search flags (Windows 8 on, and Windows 7 and Vista with update KB2533623).
HMODULE LoadWithSearchFlags(const wchar_t* fileName);
// Elsewhere by full paths: the program's folder first, then the system folder. Where neither
// holds a library that loads, GetLastError tells why the likelier one failed: a library found
// but refused wins over a missing one.
HMODULE LoadFromFullPaths(const wchar_t* fileName);

// Whether a loader's error means only that no such library was found.
bool NotFound(DWORD error);
// The system's own description of an error code, in UTF-8.
std::string ErrorText(DWORD error);

} // namespace port_library
