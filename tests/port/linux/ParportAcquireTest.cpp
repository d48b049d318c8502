#include "FakeParportSystem.h"
#include "PortAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace {

using Calls = std::vector<std::string>;

struct Outcome {
    bool available;
    Calls calls;
    std::string message;
};

// Acquires the port against the given kernel, writes a pulse if it can, and lets the port go.
Outcome AcquireAndPulse(const FakeParport& kernel) {
    fakeParport = kernel;
    testing::internal::CaptureStderr();
    bool available;
    {
        PortAccess port = Acquire();
        available = port.Available();
        if (available) {
            port.Out32(888, 1);
            port.Out32(888, 0x100); // only the low byte reaches the data lines
        }
    }
    return {available, fakeParport.calls, testing::internal::GetCapturedStderr()};
}

FakeParport PortAt(const std::string& name, const std::string& base) {
    FakeParport kernel;
    kernel.baseAddresses[name] = base;
    return kernel;
}

} // namespace

TEST(ParportAcquire, ClaimsTheDeviceOfThePortAt0x378ExclusivelyAndReleasesIt) {
    FakeParport kernel = PortAt("parport0", "632\t-1\n");
    kernel.baseAddresses["parport1"] = "888\t1912\n";
    const Outcome outcome = AcquireAndPulse(kernel);
    EXPECT_TRUE(outcome.available);
    EXPECT_EQ(outcome.calls, (Calls{"open /dev/parport1", "PPEXCL", "PPCLAIM", "PPWDATA 1", "PPWDATA 0",
                                    "PPRELEASE", "close 42"}));
    EXPECT_EQ(outcome.message, "");
}

TEST(ParportAcquire, FallsBackToTheFirstPortWhereTheKernelListsNone) {
    const Outcome outcome = AcquireAndPulse(FakeParport{});
    EXPECT_TRUE(outcome.available);
    EXPECT_EQ(outcome.calls.front(), "open /dev/parport0");
}

TEST(ParportAcquire, RefusalsLeaveAccessUnavailableAndSayWhyInOneLine) {
    const auto refusing = [](auto change) {
        FakeParport kernel = PortAt("parport0", "888\t1912\n");
        change(kernel);
        return kernel;
    };
    const struct {
        const char* name;
        FakeParport kernel;
        std::string message;
    } cases[] = {
        {"permission denied", refusing([](FakeParport& k) { k.openErrors["/dev/parport0"] = -EACCES; }),
         "/dev/parport0: permission denied (add your user to the 'lp' group and log in again)"},
        {"busy: another holder", refusing([](FakeParport& k) { k.exclusiveError = -EBUSY; }),
         "/dev/parport0: in use by another program (the lp printer driver, perhaps)"},
        {"claim refused", refusing([](FakeParport& k) { k.claimError = -EBUSY; }),
         "/dev/parport0: in use by another program (the lp printer driver, perhaps)"},
        {"no device node", refusing([](FakeParport& k) { k.openErrors["/dev/parport0"] = -ENOENT; }),
         "/dev/parport0: no such device (are the parport_pc and ppdev modules loaded?)"},
        {"no port at 0x378", PortAt("parport0", "632\t-1\n"),
         "the kernel lists no parallel port at 0x378 in /proc/sys/dev/parport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = AcquireAndPulse(c.kernel);
        EXPECT_FALSE(outcome.available);
        EXPECT_EQ(outcome.message, "orvantic: no access to the parallel port at 0x378: " + c.message + "\n");
        for (const std::string& call : outcome.calls)
            EXPECT_EQ(call.find("PPWDATA"), std::string::npos);
        const bool opened = c.kernel.exclusiveError != 0 || c.kernel.claimError != 0;
        EXPECT_EQ(std::count(outcome.calls.begin(), outcome.calls.end(), "close 42"), opened ? 1 : 0)
            << "a device that refuses is closed again";
    }
}

TEST(ParportAcquire, UsesPortInstructionsOnlyWhereTheProcessAlreadyMay) {
    FakeParport kernel = PortAt("parport0", "888\t1912\n");
    kernel.openErrors["/dev/parport0"] = -EACCES;
    kernel.portRangeError = 0;
    const Outcome outcome = AcquireAndPulse(kernel);
    EXPECT_TRUE(outcome.available);
    EXPECT_EQ(outcome.calls, (Calls{"open /dev/parport0", "ioperm 888 3", "outb 888 1", "outb 888 0"}));
    EXPECT_EQ(outcome.message, "");
}
