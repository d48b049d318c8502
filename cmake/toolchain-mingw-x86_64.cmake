# The same Windows program for x86-64: what this project's machines can run under wine64. The first
# 64-bit Windows, XP x64 and Server 2003 SP1, is 5.2.
set(ORV_MINGW_TRIPLET x86_64-w64-mingw32)
set(ORV_OTHER_WIDTH_TRIPLET i686-w64-mingw32)
set(ORV_WINDOWS_VERSION 5 2)
set(ORV_WINE_LOADER /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
