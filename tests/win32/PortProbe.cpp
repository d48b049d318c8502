#include "PortAccess.h"
#include "PortLibrary.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

// Run by port_library_test in folders it has laid out, each run a fresh process: a library once
// loaded stays loaded for the rest of a process.
//   port_probe           Acquire as the program does; with access, one pulse on the data register
//                        where Acquire found it.
//                        Exit code 0 with access, 1 without.
//   port_probe fallback  Only the loader for systems without the search flags. Exit code 0 when
//                        it loaded inpout32.dll from the probe's own folder, 1 when it loaded none
//                        (with "error <code>" on standard error), 2 when it loaded one from elsewhere.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "fallback") == 0) {
        HMODULE library = port_library::LoadFromFullPaths(L"inpout32.dll");
        if (!library) {
            std::fprintf(stderr, "error %lu\n", GetLastError());
            return 1;
        }
        wchar_t probe[MAX_PATH], loaded[MAX_PATH];
        GetModuleFileNameW(nullptr, probe, MAX_PATH);
        GetModuleFileNameW(library, loaded, MAX_PATH);
        return std::filesystem::equivalent(std::filesystem::path(probe).parent_path(),
                                           std::filesystem::path(loaded).parent_path())
                   ? 0
                   : 2;
    }
    const PortAccess port = Acquire();
    if (!port.Available())
        return 1;
    port.Out32(PortArgument(port.DataPort), 1);
    port.Out32(PortArgument(port.DataPort), 0);
    return 0;
}
