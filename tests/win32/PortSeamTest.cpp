#include "FakePortSystem.h"
#include "PortAccess.h"

#include <windows.h>

#include <gtest/gtest.h>

using Calls = std::vector<std::string>;

// Windows 95, 98 and Me (and Win32s) let programs use the port instructions; the value's low byte
// is what reaches the eight data lines. The port is the one at 0x378, whatever the system lists.
TEST(PortSeam, OutsideTheNtFamilyThePortInstructionsServeDirectly) {
    for (const unsigned long family : {VER_PLATFORM_WIN32_WINDOWS, VER_PLATFORM_WIN32s}) {
        SCOPED_TRACE(family);
        fakePortSystem = FakePortSystem{family, 0x5a, {}, {{1, 0xe000}}};
        const PortAccess port = Acquire();
        ASSERT_TRUE(port.Available());
        EXPECT_EQ(port.DataPort, 888);
        port.Out32(888, 1);
        port.Out32(888, 0x1ff);
        EXPECT_EQ(port.Inp32(889), 0x5a);
        port.Out32(PortArgument(0xe000), 1); // an address that a short holds as a negative number
        EXPECT_EQ(fakePortSystem.calls, (Calls{"out 888 1", "out 888 255", "in 889", "out 57344 1"}));
    }
}

TEST(PortSeam, OnNtWithoutTheLibraryThePortInstructionsAreNotTried) {
    fakePortSystem = FakePortSystem{};
    testing::internal::CaptureStderr();
    const PortAccess port = Acquire();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(port.Available());
    EXPECT_EQ(port.Out32, nullptr);
    EXPECT_EQ(fakePortSystem.calls, Calls{});
    EXPECT_EQ(errors, "orvantic: no access to the parallel port at 0x378: inpout32.dll is neither in the "
                      "program's folder nor in the system folder\n");
}
