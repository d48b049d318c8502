#include "PortLibrary.h"

#include <string>

namespace port_library {

namespace {

// The folder of a path, with its trailing backslash.
std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string ProgramFolder() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return FolderOf(path.substr(0, length));
        path.resize(path.size() * 2);
    }
}

std::string SystemFolder() {
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length) + "\\";
}

bool SearchFlagsSupported() {
    // The flags came with AddDllDirectory; where it is missing they are rejected or, worse, ignored.
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
}

} // namespace

HMODULE Load(const char* fileName) {
    return SearchFlagsSupported() ? LoadWithSearchFlags(fileName) : LoadFromFullPaths(fileName);
}

HMODULE LoadWithSearchFlags(const char* fileName) {
    return LoadLibraryExA(fileName, nullptr,
                          LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadFromFullPaths(const char* fileName) {
    for (const std::string& folder : {ProgramFolder(), SystemFolder()}) {
        if (folder.empty())
            continue;
        const std::string path = folder + fileName;
        // A full path is never searched for; the library's own dependencies are looked for beside it first.
        if (HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            return library;
    }
    return nullptr;
}

} // namespace port_library
