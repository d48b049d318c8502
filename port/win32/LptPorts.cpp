#include "LptPorts.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The Ports device class: serial and parallel ports.
const GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

HMODULE LoadSystemLibrary(const char* name) {
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return LoadLibraryA((std::string(folder, length) + "\\" + name).c_str());
}

template <class Proc> bool Find(HMODULE library, const char* name, Proc& proc) {
    const FARPROC found = library ? GetProcAddress(library, name) : nullptr;
    proc = reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(found));
    return proc != nullptr;
}

// The device installer and the configuration manager. Every NT since Windows 2000 has them, yet
// they are looked up when a run first asks: the program imports no library that it does not need
// for its window, and the installer brings a long chain of its own.
struct DeviceApi {
    decltype(&SetupDiGetClassDevsW) GetClassDevs = nullptr;
    decltype(&SetupDiEnumDeviceInfo) EnumDeviceInfo = nullptr;
    decltype(&SetupDiOpenDevRegKey) OpenDevRegKey = nullptr;
    decltype(&SetupDiDestroyDeviceInfoList) DestroyDeviceInfoList = nullptr;
    decltype(&CM_Get_First_Log_Conf) GetFirstLogConf = nullptr;
    decltype(&CM_Get_Next_Res_Des) GetNextResDes = nullptr;
    decltype(&CM_Get_Res_Des_Data_Size) GetResDesDataSize = nullptr;
    decltype(&CM_Get_Res_Des_Data) GetResDesData = nullptr;
    decltype(&CM_Free_Res_Des_Handle) FreeResDesHandle = nullptr;
    decltype(&CM_Free_Log_Conf_Handle) FreeLogConfHandle = nullptr;
    decltype(&RegQueryValueExW) QueryValue = nullptr;
    decltype(&RegCloseKey) CloseKey = nullptr;
    bool complete = false;

    DeviceApi() {
        const HMODULE installer = LoadSystemLibrary("setupapi.dll");
        const HMODULE manager = LoadSystemLibrary("cfgmgr32.dll");
        const HMODULE registry = LoadSystemLibrary("advapi32.dll");
        complete = Find(installer, "SetupDiGetClassDevsW", GetClassDevs) &&
                   Find(installer, "SetupDiEnumDeviceInfo", EnumDeviceInfo) &&
                   Find(installer, "SetupDiOpenDevRegKey", OpenDevRegKey) &&
                   Find(installer, "SetupDiDestroyDeviceInfoList", DestroyDeviceInfoList) &&
                   Find(manager, "CM_Get_First_Log_Conf", GetFirstLogConf) &&
                   Find(manager, "CM_Get_Next_Res_Des", GetNextResDes) &&
                   Find(manager, "CM_Get_Res_Des_Data_Size", GetResDesDataSize) &&
                   Find(manager, "CM_Get_Res_Des_Data", GetResDesData) &&
                   Find(manager, "CM_Free_Res_Des_Handle", FreeResDesHandle) &&
                   Find(manager, "CM_Free_Log_Conf_Handle", FreeLogConfHandle) &&
                   Find(registry, "RegQueryValueExW", QueryValue) && Find(registry, "RegCloseKey", CloseKey);
    }
};

// n for a device whose port name is LPTn; 0 for any other port (COM1).
unsigned LptNumber(const DeviceApi& api, HDEVINFO devices, SP_DEVINFO_DATA& device) {
    const HKEY key = api.OpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return 0;
    wchar_t name[16] = {};
    DWORD type = 0;
    DWORD size = sizeof name - sizeof name[0]; // room for the end the registry may leave off
    const LONG result =
        api.QueryValue(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    api.CloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ || _wcsnicmp(name, L"LPT", 3) != 0)
        return 0;
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(name + 3, &end, 10);
    return end != name + 3 && *end == L'\0' ? static_cast<unsigned>(number) : 0;
}

// The start of the first I/O range that the system gave the device, if it gave it one.
std::optional<std::uint16_t> FirstIoBase(const DeviceApi& api, DEVINST device) {
    LOG_CONF allocated;
    if (api.GetFirstLogConf(&allocated, device, ALLOC_LOG_CONF) != CR_SUCCESS)
        return std::nullopt;
    std::optional<std::uint16_t> base;
    RES_DES range;
    if (api.GetNextResDes(&range, allocated, ResType_IO, nullptr, 0) == CR_SUCCESS) {
        ULONG size = 0;
        if (api.GetResDesDataSize(&size, range, 0) == CR_SUCCESS && size >= sizeof(IO_DES)) {
            std::string data(size, '\0');
            IO_DES io{};
            if (api.GetResDesData(range, data.data(), size, 0) == CR_SUCCESS) {
                std::memcpy(&io, data.data(), sizeof io);
                if (io.IOD_Alloc_Base != 0 && io.IOD_Alloc_Base <= 0xffff)
                    base = static_cast<std::uint16_t>(io.IOD_Alloc_Base);
            }
        }
        api.FreeResDesHandle(range);
    }
    api.FreeLogConfHandle(allocated);
    return base;
}

} // namespace

namespace port_system {

std::vector<LptPort> LptPorts() {
    static const DeviceApi api;
    std::vector<LptPort> ports;
    if (!api.complete)
        return ports;
    const HDEVINFO devices = api.GetClassDevs(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; api.EnumDeviceInfo(devices, index, &device); ++index)
        if (const unsigned number = LptNumber(api, devices, device))
            ports.push_back({number, FirstIoBase(api, device.DevInst)});
    api.DestroyDeviceInfoList(devices);
    return ports;
}

} // namespace port_system
