#include "ProcessSupport.h"

#include <gtest/gtest.h>

#include <utility>

namespace fs = std::filesystem;

namespace {

enum class Library { None, Full, WithoutInp32 };

struct Layout {
    const char* name;
    Library besideProgram;
    Library inWorkingFolder;
    Library onPath;
};

using Writes = std::vector<std::pair<int, int>>; // port, value

struct ProbeRun {
    DWORD exitCode;
    Writes writes;
    std::string errors;
};

void Place(Library library, const fs::path& folder) {
    if (library == Library::None)
        return;
    fs::copy_file(library == Library::Full ? STANDIN_PORT_LIBRARY : STANDIN_PORT_LIBRARY_WITHOUT_INP32,
                  folder / "inpout32.dll");
}

// Runs port_probe with arguments from a program folder, in a working folder and with a folder on
// PATH, each holding the stand-in library as layout says.
ProbeRun RunProbe(const Layout& layout, const std::wstring& arguments) {
    ScratchFolder scratch("port-probe");
    const fs::path program = scratch.Sub("program");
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

TEST(PortLibrary, WithoutSearchFlagsIsLoadedByFullPathFromTheProgramsFolderOnly) {
    const struct {
        Layout layout;
        DWORD exitCode;
    } cases[] = {
        {{"beside the program", Library::Full, Library::None, Library::None}, 0},
        {{"absent", Library::None, Library::None, Library::None}, 1},
        {{"only in the working folder", Library::None, Library::Full, Library::None}, 1},
        {{"only on PATH", Library::None, Library::None, Library::Full}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        EXPECT_EQ(RunProbe(c.layout, L"fallback").exitCode, c.exitCode);
    }
}
