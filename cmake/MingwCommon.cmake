# What both Windows toolchains share; the including file sets ORV_MINGW_TRIPLET, ORV_WINE_LOADER,
# ORV_OTHER_WIDTH_TRIPLET (the toolchain of the other width) and ORV_WINDOWS_VERSION (the oldest
# Windows the programs start on: major, minor).
set(CMAKE_SYSTEM_NAME Windows)
list(JOIN ORV_WINDOWS_VERSION . CMAKE_SYSTEM_VERSION)

# The win32 thread model: its runtime calls Windows itself. The posix model's threads library
# (winpthreads) imports functions that Windows XP lacks, GetTickCount64 among them; in return the
# C++ library has no std::thread, std::mutex or std::condition_variable, which platform/win32
# replaces with the system's own threads, critical sections and events.
set(CMAKE_C_COMPILER ${ORV_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${ORV_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${ORV_MINGW_TRIPLET}-windres)

# The oldest Windows whose API the code may call directly; newer functions are looked up at run time.
set(CMAKE_C_FLAGS_INIT -D_WIN32_WINNT=0x0501)
set(CMAKE_CXX_FLAGS_INIT -D_WIN32_WINNT=0x0501)
# -O2, as the Linux build: at -O3 GCC 12 warns falsely of an uninitialised string in the clean-up
# path of the form description's static initialiser.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for release builds")

set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and library carries its own C and C++ runtime: nothing of ours needs a DLL beside it.
# The headers name the oldest Windows the loader may start them on.
list(GET ORV_WINDOWS_VERSION 0 major)
list(GET ORV_WINDOWS_VERSION 1 minor)
set(pe_versions "-Wl,--major-os-version,${major},--minor-os-version,${minor}")
string(APPEND pe_versions ",--major-subsystem-version,${major},--minor-subsystem-version,${minor}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${pe_versions}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static ${pe_versions}")

# Tests run under Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine ${ORV_WINE_LOADER})
