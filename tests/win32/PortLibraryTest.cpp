#include "ProcessSupport.h"

#include <gtest/gtest.h>

#include <utility>

namespace fs = std::filesystem;

namespace {

enum class Library { None, Full, WithoutInp32, DriverOpen, DriverClosed, OtherWidth };

struct Layout {
    const char* name;
    Library besideProgram;
    Library inWorkingFolder;
    Library onPath;
    const char* programFolder = "program"; // UTF-8
};

using Writes = std::vector<std::pair<int, int>>; // port, value

struct ProbeRun {
    DWORD exitCode;
    Writes writes;
    std::string errors;
};

const char* LibraryFile(Library library) {
    switch (library) {
    case Library::Full:
        return STANDIN_PORT_LIBRARY;
    case Library::WithoutInp32:
        return STANDIN_PORT_LIBRARY_WITHOUT_INP32;
    case Library::DriverOpen:
        return STANDIN_PORT_LIBRARY_DRIVER_OPEN;
    case Library::DriverClosed:
        return STANDIN_PORT_LIBRARY_DRIVER_CLOSED;
    case Library::OtherWidth:
        return STANDIN_PORT_LIBRARY_OTHER_WIDTH;
    case Library::None:
        break;
    }
    return nullptr;
}

void Place(Library library, const fs::path& folder) {
    if (library != Library::None)
        fs::copy_file(LibraryFile(library), folder / "inpout32.dll");
}

// Runs port_probe with arguments from a program folder, in a working folder and with a folder on
// PATH, each holding the stand-in library as layout says.
ProbeRun RunProbe(const Layout& layout, const std::wstring& arguments) {
    ScratchFolder scratch("port-probe");
    const fs::path program = scratch.Path() / fs::u8path(layout.programFolder);
    fs::create_directories(program);
    const fs::path working = scratch.Sub("working");
    const fs::path onPath = scratch.Sub("on-path");
    fs::copy_file(PORT_PROBE, program / "port_probe.exe");
    Place(layout.besideProgram, program);
    Place(layout.inWorkingFolder, working);
    Place(layout.onPath, onPath);

    wchar_t path[32767];
    GetEnvironmentVariableW(L"PATH", path, 32767);
    const ScopedEnvironment searchPath(L"PATH", onPath.wstring() + L";" + path);
    const ScopedEnvironment log(L"ORVANTIC_TEST_PORT_LOG", (scratch.Path() / "port.log").wstring());
    Process probe(program / "port_probe.exe", arguments, working, scratch.Path() / "errors.txt");
    ProbeRun run{probe.Wait(), {}, {}};
    for (const PortWrite& write : ReadPortLog(scratch.Path() / "port.log"))
        run.writes.emplace_back(write.port, write.value);
    run.errors = ReadText(scratch.Path() / "errors.txt");
    return run;
}

const std::string Unavailable = "orvantic: no access to the parallel port at 0x378: ";
const std::string NotFound =
    Unavailable + "inpout32.dll is neither in the program's folder nor in the system folder\n";
const std::string Width = std::to_string(sizeof(void*) * 8) + "-bit";

} // namespace

// A library of the same name in the working folder or on PATH, where anyone may have put one, is
// never loaded; only one beside the program, with both entry points, gives access.
TEST(PortLibrary, ComesFromTheProgramsFolderAndMustExportBothEntryPoints) {
    const struct {
        Layout layout;
        bool available;
        std::string errors;
    } cases[] = {
        {{"both entry points, beside the program", Library::Full, Library::None, Library::None}, true, ""},
        {{"without Inp32, beside the program", Library::WithoutInp32, Library::None, Library::None},
         false,
         Unavailable + "inpout32.dll does not export both Out32 and Inp32\n"},
        {{"absent", Library::None, Library::None, Library::None}, false, NotFound},
        {{"only in the working folder", Library::None, Library::Full, Library::None}, false, NotFound},
        {{"only on PATH", Library::None, Library::None, Library::Full}, false, NotFound},
        {{"reporting its driver open", Library::DriverOpen, Library::None, Library::None}, true, ""},
        {{"reporting its driver not open", Library::DriverClosed, Library::None, Library::None},
         false,
         Unavailable + "the driver of inpout32.dll is not open (run Orvantic once as administrator; if it "
                       "stays closed, Windows blocks the driver)\n"},
        {{"of the other width", Library::OtherWidth, Library::None, Library::None},
         false,
         Unavailable + "the inpout32.dll found is not a " + Width + " library; this " + Width +
             " program needs the " + Width + " inpout32.dll\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        const ProbeRun run = RunProbe(c.layout, L"");
        EXPECT_EQ(run.exitCode, c.available ? 0u : 1u);
        // Wine lists no LPT port, so the system's own listing leaves the pulse at 0x378.
        const Writes pulse = {{888, 1}, {888, 0}};
        EXPECT_EQ(run.writes, c.available ? pulse : Writes());
        EXPECT_EQ(run.errors, c.errors);
    }
}

// The loader for systems without the search flags; wide paths throughout, so that a folder named
// outside the system's code page works. Where it loads nothing, the probe writes the error it got.
TEST(PortLibrary, WithoutSearchFlagsIsLoadedByFullPathFromTheProgramsFolderOnly) {
    const std::string notFound = "error " + std::to_string(ERROR_MOD_NOT_FOUND) + "\n";
    const struct {
        Layout layout;
        DWORD exitCode;
        std::string errors;
    } cases[] = {
        {{"beside the program", Library::Full, Library::None, Library::None}, 0, ""},
        {{"beside the program, in a folder named outside the code page", Library::Full, Library::None,
          Library::None, u8"программа-程序"},
         0,
         ""},
        {{"absent", Library::None, Library::None, Library::None}, 1, notFound},
        {{"only in the working folder", Library::None, Library::Full, Library::None}, 1, notFound},
        {{"only on PATH", Library::None, Library::None, Library::Full}, 1, notFound},
        {{"of the other width", Library::OtherWidth, Library::None, Library::None},
         1,
         "error " + std::to_string(ERROR_BAD_EXE_FORMAT) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        const ProbeRun run = RunProbe(c.layout, L"fallback");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.errors, c.errors);
    }
}
