#include "DirectPort.h"
#include "PortAccess.h"
#include "PortAddress.h"
#include "PortLibrary.h"
#include "PortName.h"
#include "PortSystem.h"

#include <string>

namespace {

const std::string FirstPort = PortAt(FirstPortAddress);
const wchar_t* const LibraryName = L"inpout32.dll";
const std::string ProgramWidth = std::to_string(sizeof(void*) * 8) + "-bit";

// Where the library exports it: whether its kernel driver is open. Without the driver the library's
// Out32 does nothing at all.
using IsDriverOpenProc = BOOL(PORT_CALL*)();

template <class Proc> Proc Lookup(HMODULE library, const char* name) {
    const FARPROC proc = library ? GetProcAddress(library, name) : nullptr;
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

PortAccess LoadFailure(DWORD error) {
    if (port_library::NotFound(error))
        return NoPortAccess(FirstPort, "No port: inpout32.dll missing",
                            "inpout32.dll is neither in the program's folder nor in the system folder");
    if (error == ERROR_BAD_EXE_FORMAT)
        return NoPortAccess(FirstPort, "No port: " + ProgramWidth + " DLL needed",
                            "the inpout32.dll found is not a " + ProgramWidth + " library; this " +
                                ProgramWidth + " program needs the " + ProgramWidth + " inpout32.dll");
    return NoPortAccess(FirstPort, "No port: inpout32.dll failed",
                        "inpout32.dll could not be loaded: " + port_library::ErrorText(error));
}

} // namespace

PortAccess Acquire(const StopRequest&) {
    // Outside the NT family a program may use the port instructions itself.
    if (port_system::PlatformId() != VER_PLATFORM_WIN32_NT)
        return PortAccess(&DirectOut32, &DirectInp32);

    // On NT only a driver may; the library brings one. It stays loaded for the rest of the run.
    HMODULE library = port_library::Load(LibraryName);
    if (!library)
        return LoadFailure(GetLastError());
    PortAccess access(Lookup<Out32Proc>(library, "Out32"), Lookup<Inp32Proc>(library, "Inp32"));
    if (!access.Available())
        return NoPortAccess(FirstPort, "No port: Out32/Inp32 missing",
                            "inpout32.dll does not export both Out32 and Inp32");
    // The library installs and opens its driver itself, which needs an administrator the first
    // time; a system that blocks the driver (memory integrity) never lets it open.
    const auto isDriverOpen = Lookup<IsDriverOpenProc>(library, "IsInpOutDriverOpen");
    if (isDriverOpen && !isDriverOpen())
        return NoPortAccess(FirstPort, "No port: driver not open",
                            "the driver of inpout32.dll is not open (run Orvantic once as administrator; "
                            "if it stays closed, Windows blocks the driver)");
    access.DataPort = port_address::DataPort();
    return access;
}
