#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Executable {
    const char* name;
    const char* path;
    WORD machine;
};

// The built programs: the one this build can run, and the shipped 32-bit one where it has been built.
const Executable executables[] = {
    {"this build's Orvantic.exe", ORVANTIC_EXE, ORVANTIC_EXE_MACHINE},
    {"the 32-bit Orvantic.exe", ORVANTIC_EXE_32, IMAGE_FILE_MACHINE_I386},
};

std::wstring StringValue(const std::vector<char>& record, const std::wstring& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(record.data(), (L"\\StringFileInfo\\" + block + L"\\" + name).c_str(), &value,
                        &length) ||
        length == 0)
        return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

struct PeFacts {
    WORD machine = 0;
    WORD subsystem = 0;
    std::set<std::string> imports; // lower case
};

// Reads the headers and the import table straight from the file, so that a 32-bit program can be
// checked from a 64-bit one.
PeFacts ReadPe(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), {});
    const auto at = [&image](std::size_t offset, auto* value) {
        if (offset + sizeof *value <= image.size())
            std::memcpy(value, image.data() + offset, sizeof *value);
    };
    PeFacts facts;
    LONG peOffset = 0;
    at(offsetof(IMAGE_DOS_HEADER, e_lfanew), &peOffset);
    IMAGE_FILE_HEADER header{};
    const std::size_t headerOffset = peOffset + sizeof(DWORD);
    at(headerOffset, &header);
    facts.machine = header.Machine;
    const std::size_t optional = headerOffset + sizeof header;
    const bool is64 = header.Machine == IMAGE_FILE_MACHINE_AMD64;
    IMAGE_DATA_DIRECTORY imports{};
    if (is64) {
        IMAGE_OPTIONAL_HEADER64 h{};
        at(optional, &h);
        facts.subsystem = h.Subsystem;
        imports = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    } else {
        IMAGE_OPTIONAL_HEADER32 h{};
        at(optional, &h);
        facts.subsystem = h.Subsystem;
        imports = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    }
    std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
    for (std::size_t i = 0; i < sections.size(); ++i)
        at(optional + header.SizeOfOptionalHeader + i * sizeof(IMAGE_SECTION_HEADER), &sections[i]);
    const auto fileOffset = [&sections](DWORD rva) -> std::size_t {
        for (const auto& s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return rva - s.VirtualAddress + s.PointerToRawData;
        return 0;
    };
    for (std::size_t d = fileOffset(imports.VirtualAddress); d != 0; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{};
        at(d, &descriptor);
        const std::size_t name = fileOffset(descriptor.Name);
        if (descriptor.Name == 0 || name == 0)
            break;
        std::string dll(image.data() + name, strnlen(image.data() + name, image.size() - name));
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
        facts.imports.insert(dll);
    }
    return facts;
}

} // namespace

TEST(Executable, CarriesItsVersionRecord) {
    for (const Executable& exe : executables) {
        SCOPED_TRACE(exe.name);
        if (!std::filesystem::exists(exe.path)) {
            std::cout << exe.name << " is not built; not checked\n";
            continue;
        }
        std::vector<char> record(GetFileVersionInfoSizeA(exe.path, nullptr));
        ASSERT_FALSE(record.empty());
        ASSERT_TRUE(GetFileVersionInfoA(exe.path, 0, static_cast<DWORD>(record.size()), record.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 1)) << "1.1";
        EXPECT_EQ(fixed->dwFileVersionLS, 0u) << ".0.0";
        EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1)) << "1.0";
        EXPECT_EQ(fixed->dwProductVersionLS, 0u) << ".0.0";

        struct {
            WORD language;
            WORD codePage;
        }* translation = nullptr;
        ASSERT_TRUE(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation",
                                   reinterpret_cast<void**>(&translation), &length));
        wchar_t block[16];
        swprintf(block, 16, L"%04x%04x", translation->language, translation->codePage);
        const std::map<std::wstring, std::wstring> strings = {
            {L"FileDescription", L"Orvantic"}, {L"FileVersion", L"1.1.0.0"},
            {L"ProductName", L"Orvantic"},     {L"ProductVersion", L"1.0.0.0"},
            {L"InternalName", L"Orvantic"},    {L"OriginalFilename", L"Orvantic.exe"},
        };
        for (const auto& [name, value] : strings)
            EXPECT_EQ(StringValue(record, block, name.c_str()), value)
                << std::string(name.begin(), name.end());
    }
}

namespace {

// An icon group resource as it lies in the file: a header, then one entry per image.
#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width; // 0 for 256
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

BOOL CALLBACK TakeFirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR first) {
    *reinterpret_cast<std::string*>(first) =
        IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : name;
    return FALSE;
}

} // namespace

// Explorer, the task bar and the window class show the first icon group: the program's own, in
// every size from the title bar's to the largest view's.
TEST(Executable, CarriesItsIconFirst) {
    for (const Executable& exe : executables) {
        SCOPED_TRACE(exe.name);
        if (!std::filesystem::exists(exe.path))
            continue;
        HMODULE module =
            LoadLibraryExA(exe.path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
        std::string first;
        EnumResourceNamesA(module, RT_GROUP_ICON, &TakeFirstName, reinterpret_cast<LONG_PTR>(&first));
        EXPECT_EQ(first, "MAINICON");
        HRSRC found = FindResourceA(module, "MAINICON", RT_GROUP_ICON);
        ASSERT_NE(found, nullptr);
        const auto* header = static_cast<const IconGroupHeader*>(LockResource(LoadResource(module, found)));
        const auto* entries = reinterpret_cast<const IconGroupEntry*>(header + 1);
        std::set<int> sizes;
        for (WORD i = 0; i < header->count; ++i) {
            sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
            EXPECT_EQ(entries[i].bitCount, 32);
        }
        EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
        FreeLibrary(module);
    }
}

// One program for the GUI subsystem that needs no DLL but those every Windows has: the C and C++
// runtimes are linked in. COM (ole32) reaches the sound endpoints where the system has them.
TEST(Executable, IsAStandaloneWindowsProgram) {
    const std::set<std::string> systemLibraries = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                                   "comctl32.dll", "winmm.dll",  "msvcrt.dll",
                                                   "advapi32.dll", "ole32.dll"};
    for (const Executable& exe : executables) {
        SCOPED_TRACE(exe.name);
        if (!std::filesystem::exists(exe.path))
            continue;
        const PeFacts facts = ReadPe(exe.path);
        EXPECT_EQ(facts.machine, exe.machine);
        EXPECT_EQ(facts.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
        EXPECT_FALSE(facts.imports.empty());
        for (const std::string& dll : facts.imports)
            EXPECT_TRUE(systemLibraries.count(dll)) << dll << " is not part of Windows";
    }
}
