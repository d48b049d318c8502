/*
 * Runs port_address::DataPort against lists of LPT ports set in the shared fake system, and checks
 * both the address chosen and the exact text written to standard error. The table covers an empty
 * list, missing I/O ranges and ports out of order.
 */
#include "PortAddress.h"
#include "FakePortSystem.h"

#include <gtest/gtest.h>

using Ports = std::vector<port_system::LptPort>;

// The address the port library is given on the NT family, for the LPT ports the system lists.
TEST(PortAddress, TheFirstPortsAddressUnlessTheSystemListsPortsOnlyElsewhere) {
    const std::string Using = "orvantic: no parallel port at 0x378; using ";
    const struct {
        const char* name;
        Ports ports;
        std::uint16_t address;
        // Empty where DataPort must write nothing, which is wherever 0x378 is the result.
        std::string message;
    } cases[] = {
        {"no LPT port: 0x378", {}, 0x378, ""},
        {"LPT1 at 0x378", {{1, 0x378}}, 0x378, ""},
        {"LPT1 at 0xE000, a PCIe card's: its address, said on standard error",
         {{1, 0xe000}},
         0xe000,
         Using + "LPT1 at 0xe000\n"},
        {"LPT1 at 0xE000, LPT2 at 0x378: 0x378", {{1, 0xe000}, {2, 0x378}}, 0x378, ""},
        {"an LPT port without an I/O range, a USB printer port: 0x378", {{1, std::nullopt}}, 0x378, ""},
        {"listed out of order: the lowest number",
         {{3, 0xd010}, {2, 0x3008}},
         0x3008,
         Using + "LPT2 at 0x3008\n"},
        {"the lowest number without an I/O range: the next one that has one",
         {{1, std::nullopt}, {2, 0xe000}},
         0xe000,
         Using + "LPT2 at 0xe000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object keeps one case's ports from reaching the next.
        fakePortSystem = FakePortSystem{};
        fakePortSystem.lptPorts = c.ports;
        // Capturing has to begin before DataPort runs, or its message would be missed.
        testing::internal::CaptureStderr();
        EXPECT_EQ(port_address::DataPort(), c.address);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}
