#!/usr/bin/env bash
# Checks that a Windows program starts on the oldest Windows it is built for (Windows XP SP3 for the
# 32-bit program, 5.1; XP x64 for the 64-bit one, 5.2): the loader refuses a program whose headers
# ask for a newer version, and one that imports a function the system's DLLs lack.
# Usage: check-xp-imports.sh OBJDUMP PROGRAM MAJOR MINOR
set -euo pipefail

objdump=$1 program=$2 major=$3 minor=$4

# Functions that Windows XP SP3 lacks, as the mingw-w64 runtimes, the C++ library and our own code
# could import them: each with its DLL and the first Windows that has it, from the "Minimum
# supported client" of its page in Microsoft's Win32 API reference (learn.microsoft.com).
lacking="
kernel32 GetTickCount64 Vista
kernel32 InitializeConditionVariable Vista
kernel32 SleepConditionVariableCS Vista
kernel32 SleepConditionVariableSRW Vista
kernel32 WakeConditionVariable Vista
kernel32 WakeAllConditionVariable Vista
kernel32 InitializeSRWLock Vista
kernel32 AcquireSRWLockExclusive Vista
kernel32 AcquireSRWLockShared Vista
kernel32 ReleaseSRWLockExclusive Vista
kernel32 ReleaseSRWLockShared Vista
kernel32 TryAcquireSRWLockExclusive Windows-7
kernel32 TryAcquireSRWLockShared Windows-7
kernel32 InitOnceExecuteOnce Vista
kernel32 InitOnceBeginInitialize Vista
kernel32 InitOnceComplete Vista
kernel32 InitializeCriticalSectionEx Vista
kernel32 CreateEventExA Vista
kernel32 CreateEventExW Vista
kernel32 CreateMutexExW Vista
kernel32 CreateSemaphoreExW Vista
kernel32 FlsAlloc Vista
kernel32 FlsFree Vista
kernel32 FlsGetValue Vista
kernel32 FlsSetValue Vista
kernel32 WaitOnAddress Windows-8
kernel32 WakeByAddressAll Windows-8
kernel32 WakeByAddressSingle Windows-8
kernel32 CreateThreadpoolWork Vista
kernel32 CreateThreadpoolTimer Vista
kernel32 GetCurrentProcessorNumber Vista
kernel32 GetErrorMode Vista
kernel32 SetThreadErrorMode Windows-7
kernel32 GetFinalPathNameByHandleW Vista
kernel32 GetFileInformationByHandleEx Vista
kernel32 SetFileInformationByHandle Vista
kernel32 CreateSymbolicLinkW Vista
kernel32 CancelIoEx Vista
kernel32 QueryFullProcessImageNameW Vista
kernel32 GetLocaleInfoEx Vista
kernel32 LCMapStringEx Vista
kernel32 CompareStringEx Vista
kernel32 GetUserDefaultLocaleName Vista
kernel32 GetDynamicTimeZoneInformation Vista
kernel32 GetTimeZoneInformationForYear Vista
kernel32 InterlockedCompareExchange64 Vista
kernel32 RaiseFailFastException Windows-7
kernel32 GetSystemTimePreciseAsFileTime Windows-8
kernel32 SetProcessInformation Windows-8
kernel32 GetProcessInformation Windows-8
kernel32 AddDllDirectory Windows-8
kernel32 SetDefaultDllDirectories Windows-8
kernel32 RemoveDllDirectory Windows-8
user32 SetProcessDPIAware Vista
user32 IsProcessDPIAware Vista
user32 ChangeWindowMessageFilter Vista
user32 ChangeWindowMessageFilterEx Windows-7
user32 ShutdownBlockReasonCreate Vista
user32 LogicalToPhysicalPoint Vista
user32 GetDpiForWindow Windows-10-1607
user32 GetDpiForSystem Windows-10-1607
user32 AdjustWindowRectExForDpi Windows-10-1607
user32 GetSystemMetricsForDpi Windows-10-1607
user32 SystemParametersInfoForDpi Windows-10-1607
user32 EnableNonClientDpiScaling Windows-10-1607
user32 SetThreadDpiAwarenessContext Windows-10-1607
user32 SetProcessDpiAwarenessContext Windows-10-1703
comctl32 TaskDialog Vista
comctl32 TaskDialogIndirect Vista
comctl32 LoadIconMetric Vista
comctl32 LoadIconWithScaleDown Vista
"

# objdump -p lists each imported DLL as "DLL Name: X" followed by "vma hint name" lines.
imports=$("$objdump" -p "$program" | awk '
    /DLL Name:/ { dll = tolower($3); sub(/\.dll$/, "", dll); next }
    dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3; next }
    dll != "" && NF == 0 { dll = "" }')
[ -n "$imports" ] || { echo "no imports found in $program"; exit 1; }

failed=0
while read -r dll function; do
    while read -r lackingDll lackingFunction since; do
        if [ "$dll" = "$lackingDll" ] && [ "$function" = "$lackingFunction" ]; then
            echo "imports $dll!$function, which Windows has only from $since"
            failed=1
        fi
    done <<<"$(grep -v '^$' <<<"$lacking")"
    # The secure variants of the C library's functions (strcpy_s, localtime_s, ...) came with the
    # msvcrt.dll of Windows Vista.
    if [ "$dll" = msvcrt ] && [[ "$function" == *_s ]]; then
        echo "imports msvcrt!$function, which Windows XP's msvcrt.dll lacks"
        failed=1
    fi
done <<<"$imports"

# The loader of Windows XP refuses a program that names a newer system in its headers.
for field in MajorOSystemVersion:$major MinorOSystemVersion:$minor MajorSubsystemVersion:$major \
    MinorSubsystemVersion:$minor; do
    value=$("$objdump" -p "$program" | awk -v f="${field%%:*}" '$1 == f { print $2 }')
    if [ "$value" != "${field##*:}" ]; then
        echo "${field%%:*} is $value, not ${field##*:}"
        failed=1
    fi
done

[ "$failed" = 0 ] && echo "$(wc -l <<<"$imports") imports checked; $program starts on Windows $major.$minor"
exit "$failed"
