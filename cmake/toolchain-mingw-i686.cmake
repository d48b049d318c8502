# The shipped program: 32-bit Windows, built with mingw-w64 (win32 thread model), for Windows XP SP3 on.
set(ORV_MINGW_TRIPLET i686-w64-mingw32)
set(ORV_OTHER_WIDTH_TRIPLET x86_64-w64-mingw32)
set(ORV_WINDOWS_VERSION 5 1)
# The 32-bit Wine loader; where the kernel executes no 32-bit programs, scripts/enable-wine32.sh has
# binfmt_misc hand them to qemu-i386.
set(ORV_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
