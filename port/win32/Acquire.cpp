#include "PortAccess.h"
#include "PortAddress.h"
#include "PortLibrary.h"
#include "PortSystem.h"

#include <cstdio>

namespace {

const char* const LibraryName = "inpout32.dll";

void PORT_CALL DirectOut32(short port, short value) {
    port_system::OutByte(static_cast<unsigned short>(port), static_cast<unsigned char>(value & 0xff));
}

short PORT_CALL DirectInp32(short port) {
    return port_system::InByte(static_cast<unsigned short>(port));
}

template <class Proc> Proc Lookup(HMODULE library, const char* name) {
    const FARPROC proc = library ? GetProcAddress(library, name) : nullptr;
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

void Explain(const char* reason) {
    std::fprintf(stderr, "orvantic: no access to the parallel port at 0x378: %s\n", reason);
}

} // namespace

PortAccess Acquire(const StopRequest&) {
    // Outside the NT family a program may use the port instructions itself.
    if (port_system::PlatformId() != VER_PLATFORM_WIN32_NT)
        return PortAccess(&DirectOut32, &DirectInp32);

    // On NT only a driver may; the library brings one. It stays loaded for the rest of the run.
    HMODULE library = port_library::Load(LibraryName);
    PortAccess access(Lookup<Out32Proc>(library, "Out32"), Lookup<Inp32Proc>(library, "Inp32"));
    if (!library)
        Explain("inpout32.dll is neither in the program's folder nor in the system folder");
    else if (!access.Available())
        Explain("inpout32.dll does not export both Out32 and Inp32");
    else
        access.DataPort = static_cast<short>(port_address::DataPort());
    return access;
}
