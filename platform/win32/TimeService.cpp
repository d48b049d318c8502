#include "TimeService.h"

#include <windows.h>

namespace time_service {

namespace {

Reading::Service WindowsTimeService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return Reading::Service::Unknown;
    Reading::Service state = Reading::Service::Unknown;
    if (SC_HANDLE service = OpenServiceW(manager, L"W32Time", SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status;
        if (QueryServiceStatus(service, &status))
            state = status.dwCurrentState == SERVICE_RUNNING ? Reading::Service::Running
                                                             : Reading::Service::NotRunning;
        CloseServiceHandle(service);
    } else if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
        state = Reading::Service::NotRunning;
    }
    CloseServiceHandle(manager);
    return state;
}

} // namespace

Reading Read() {
    DWORD adjustment = 0;
    DWORD increment = 0;
    BOOL disabled = TRUE;
    // "Disabled" means no programmed adjustment; the system may still set the clock by steps.
    const bool adjusting = GetSystemTimeAdjustment(&adjustment, &increment, &disabled) && !disabled;
    return {WindowsTimeService(), adjusting};
}

} // namespace time_service
