# orv_gtest: GoogleTest for the tests. Debian ships it built for the host and as sources,
# which a cross build compiles for its target.
if(CMAKE_CROSSCOMPILING)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(orv_gtest INTERFACE)
    target_link_libraries(orv_gtest INTERFACE gtest)
else()
    find_package(GTest REQUIRED)
    add_library(orv_gtest INTERFACE)
    target_link_libraries(orv_gtest INTERFACE GTest::gtest)
    set(ORV_GUI_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
