# The shipped program: 32-bit Windows, built with mingw-w64 (posix threads model).
set(ORV_MINGW_TRIPLET i686-w64-mingw32)
# The 32-bit Wine loader; where the kernel executes no 32-bit programs, scripts/enable-wine32.sh has
# binfmt_misc hand them to qemu-i386.
set(ORV_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
