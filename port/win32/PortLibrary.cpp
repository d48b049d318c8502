#include "PortLibrary.h"

#include <string>

namespace port_library {

namespace {

// The folder of a path, with its trailing backslash.
std::wstring FolderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Wide throughout: a folder named outside the system's ANSI code page is still found.
std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return FolderOf(path.substr(0, length));
        path.resize(path.size() * 2);
    }
}

std::wstring SystemFolder() {
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(path, length) + L"\\";
}

bool SearchFlagsSupported() {
    // The flags came with AddDllDirectory; where it is missing they are rejected or, worse, ignored.
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
}

} // namespace

HMODULE Load(const wchar_t* fileName) {
    return SearchFlagsSupported() ? LoadWithSearchFlags(fileName) : LoadFromFullPaths(fileName);
}

HMODULE LoadWithSearchFlags(const wchar_t* fileName) {
    return LoadLibraryExW(fileName, nullptr,
                          LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadFromFullPaths(const wchar_t* fileName) {
    DWORD telling = ERROR_MOD_NOT_FOUND;
    for (const std::wstring& folder : {ProgramFolder(), SystemFolder()}) {
        if (folder.empty())
            continue;
        const std::wstring path = folder + fileName;
        // A full path is never searched for; the library's own dependencies are looked for beside it first.
        if (HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            return library;
        const DWORD error = GetLastError();
        if (NotFound(telling))
            telling = error;
    }
    SetLastError(telling);
    return nullptr;
}

bool NotFound(DWORD error) {
    return error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string ErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        return "error " + std::to_string(error);
    const int size = static_cast<int>(text.size());
    std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                        nullptr);
    return utf8;
}

} // namespace port_library
