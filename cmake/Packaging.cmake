set(CPACK_PACKAGE_NAME "Orvantic")
set(CPACK_PACKAGE_VENDOR "Orvantic")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR "ZIP")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_PACKAGE_FILE_NAME "Orvantic-${PROJECT_VERSION}-win64")
    else()
        set(CPACK_PACKAGE_FILE_NAME "Orvantic-${PROJECT_VERSION}-win32")
    endif()
else()
    set(CPACK_GENERATOR "DEB")
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_NAME "orvantic")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvantic developers <developers@orvantic.org>")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvantic.org/")
    set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Qt's Wayland backend, which the libraries found above do not bring on Debian 12 (on Debian 13
    # only as a recommendation): without it a Wayland desktop shows the window through XWayland,
    # blurred where the desktop scales it, or not at all where there is no XWayland.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # The extended description; CPack puts the summary above it.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "While Orvantic runs, every change of the clock's second raises data line D0
of the first parallel port (I/O address 0x378) for the length of a short
tone, plays the tone, lowers the line again and shows in its window how far
from the full second the tick came. Seconds that are a multiple of ten get a
second, higher tone; every change of the minute gets a longer, higher tone.
Equipment wired to the port, or a person listening, can follow the
computer's clock second by second.

The port is reached through the kernel's ppdev driver, which needs
membership of the lp group.")
    # Whatever the umask of the machine that builds the package.
    set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
include(CPack)
