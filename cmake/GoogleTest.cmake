# orv_gtest: GoogleTest for the tests. Debian ships it built for the host and as sources,
# which a cross build compiles for its target.
if(CMAKE_CROSSCOMPILING)
    # No winpthreads for GoogleTest either: the tests link the same runtime as the program.
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # With the C++ library of the win32 thread model: see the adaptation's header.
    target_include_directories(gtest BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/tests/win32/gtest-custom)
    add_library(orv_gtest INTERFACE)
    target_link_libraries(orv_gtest INTERFACE gtest)
else()
    find_package(GTest REQUIRED)
    add_library(orv_gtest INTERFACE)
    target_link_libraries(orv_gtest INTERFACE GTest::gtest)
    set(ORV_GUI_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
