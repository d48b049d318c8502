#include "FakeParportSystem.h"
#include "PortAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

using Calls = std::vector<std::string>;

struct Outcome {
    bool available;
    Calls calls;
    std::string message;
};

long CountStartingWith(const Calls& calls, const std::string& prefix) {
    return std::count_if(calls.begin(), calls.end(),
                         [&prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; });
}

long Waits(const Calls& calls) {
    return CountStartingWith(calls, "PPCLAIM") + CountStartingWith(calls, "pause");
}

// Acquires the port against the given kernel, writes a pulse if it can, and lets the port go.
// The caller asks to stop once Acquire has waited for the port (claimed or paused) stopAfterWaits
// times.
Outcome AcquireAndPulse(const FakeParport& kernel, int stopAfterWaits = -1) {
    fakeParport = kernel;
    const StopRequest stop = [stopAfterWaits] {
        return stopAfterWaits >= 0 && Waits(fakeParport.calls) >= stopAfterWaits;
    };
    testing::internal::CaptureStderr();
    bool available;
    {
        PortAccess port = Acquire(stop);
        available = port.Available();
        if (available) {
            port.Out32(888, 1);
            port.Out32(888, 0x100); // only the low byte reaches the data lines
        }
    }
    return {available, fakeParport.calls, testing::internal::GetCapturedStderr()};
}

// A kernel that lists the port at 0x378 as parport0, changed by each of the given steps.
FakeParport Kernel(std::initializer_list<std::function<void(FakeParport&)>> changes) {
    FakeParport kernel;
    kernel.baseAddresses["parport0"] = "888\t1912\n";
    for (const auto& change : changes)
        change(kernel);
    return kernel;
}

const auto ListsNoPort = [](FakeParport& k) { k.baseAddresses.clear(); };
const auto PortAt0x278 = [](FakeParport& k) { k.baseAddresses["parport0"] = "632\t-1\n"; };
const auto MayUsePortInstructions = [](FakeParport& k) { k.portRangeError = 0; };
const auto NoDeviceNode = [](FakeParport& k) { k.openErrors["/dev/parport0"] = -ENOENT; };
// The printer driver registered on the port: an exclusive claim is refused.
const auto PrinterDriver = [](FakeParport& k) {
    k.registered["parport0"] = {"lp0"};
    k.exclusiveClaimError = -ENXIO;
};
// Another program has the port through ppdev; the kernel names its device after the port's.
const auto HeldByAnotherProgram = [](FakeParport& k) {
    k.registered["parport0"].push_back("ppdev0");
    k.active["parport0"] = "ppdev0\n";
    k.busySlices = -1;
};

// The printer driver prints: the port is busy for the given number of claims; -1: throughout.
std::function<void(FakeParport&)> Printing(int busySlices) {
    return [busySlices](FakeParport& k) {
        k.active["parport0"] = "lp0\n";
        k.busySlices = busySlices;
    };
}

const Calls PulseAndRelease{"PPWDATA 1", "PPWDATA 0", "PPRELEASE"};
// Shared, the port is given back until the first tick, claimed for the pulse and given back after it.
const Calls SharedPulse{"PPRELEASE", "PPCLAIM within 10", "PPWDATA 1", "PPWDATA 0", "PPRELEASE"};

Calls Join(std::initializer_list<Calls> parts) {
    Calls joined;
    for (const Calls& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

const std::string Refused = "orvantic: no access to the parallel port at 0x378: ";
const std::string Using = "orvantic: no parallel port at 0x378; using ";

struct Case {
    const char* name;
    FakeParport kernel;
    bool available;
    std::string message; // the whole of standard error
    Calls calls;         // where the exact sequence matters
    long claims = -1;    // how often the kernel was asked for the port, where that matters
    long pauses = -1;    // how often Acquire paused instead, where that matters
    int stopAfterWaits = -1;
};

const Case cases[] = {
    {"a port of its own: claimed exclusively, released at the end",
     Kernel({PortAt0x278, [](FakeParport& k) { k.baseAddresses["parport1"] = "888\t1912\n"; }}), true, "",
     Join({{"open /dev/parport1", "PPEXCL", "PPCLAIM within 100"}, PulseAndRelease, {"close 42"}})},
    {"beside the printer driver: claimed shared; also as root",
     Kernel({PrinterDriver, MayUsePortInstructions}), true, "",
     Join({{"open /dev/parport0", "PPCLAIM within 100"}, SharedPulse, {"close 42"}})},
    {"exclusive claim refused by a driver the kernel did not show: a fresh descriptor, claimed shared",
     Kernel({[](FakeParport& k) { k.exclusiveClaimError = -ENXIO; }}), true, "",
     Join({{"open /dev/parport0", "PPEXCL", "PPCLAIM within 100", "close 42", "open /dev/parport0",
            "PPCLAIM within 100"},
           SharedPulse,
           {"close 43"}})},
    {"held by the printer driver for a moment: each wait a claim on a fresh descriptor, then the port",
     Kernel({PrinterDriver, Printing(3)}),
     true,
     "",
     {},
     5,
     0},
    {"held by the printer driver throughout: gives up after about a second; no port instructions",
     Kernel({PrinterDriver, MayUsePortInstructions, Printing(-1)}),
     false,
     Refused + "/dev/parport0: in use by another program or driver (held by lp0)\n",
     {},
     10,
     0},
    // A claim that sleeps would hold the lock of every ppdev call, the holder's writes included.
    {"held by another program beside lp: looked at, never claimed, given up after about a second",
     Kernel({PrinterDriver, HeldByAnotherProgram, MayUsePortInstructions}),
     false,
     Refused + "/dev/parport0: in use by another program or driver (held by ppdev0)\n",
     {},
     0,
     100},
    {"another program lets go during the wait: claimed once it has",
     Kernel({PrinterDriver, HeldByAnotherProgram, [](FakeParport& k) { k.heldForPauses = 5; }}), true, "",
     Join({Calls(5, "pause 10"), {"open /dev/parport0", "PPCLAIM within 100"}, SharedPulse, {"close 42"}}), 2,
     5},
    {"stop asked for during the wait: gives up at once and quietly",
     Kernel({PrinterDriver, HeldByAnotherProgram}),
     false,
     "",
     {},
     0,
     2,
     2},
    {"held alone by another program: looked at, never claimed, given up after about a second",
     Kernel(
         {HeldByAnotherProgram, [](FakeParport& k) { k.exclusiveClaimError = k.sharedClaimError = -ENXIO; }}),
     false,
     Refused + "/dev/parport0: in use by another program or driver (held by ppdev0)\n",
     {},
     0,
     100},
    {"not in the lp group: no port instructions either",
     Kernel({MayUsePortInstructions, [](FakeParport& k) { k.openErrors["/dev/parport0"] = -EACCES; }}),
     false,
     Refused + "/dev/parport0: permission denied (add your user to the 'lp' group and log in again)\n",
     {"open /dev/parport0"}},
    {"no port listed: port instructions where the process may already use them",
     Kernel({ListsNoPort, NoDeviceNode, MayUsePortInstructions}),
     true,
     "",
     {"open /dev/parport0", "ioperm 888 3", "outb 888 1", "outb 888 0"}},
    {"no port listed",
     Kernel({ListsNoPort, NoDeviceNode}),
     false,
     Refused + "/dev/parport0: no such port (the kernel lists none; are the parport_pc and ppdev modules "
               "loaded?)\n",
     {"open /dev/parport0", "ioperm 888 3"}},
    {"no port listed, a device node left from before: refused at the claim, not retried",
     Kernel({ListsNoPort, [](FakeParport& k) { k.exclusiveClaimError = -ENXIO; }}),
     false,
     Refused + "/dev/parport0: no such port (the kernel lists none; are the parport_pc and ppdev modules "
               "loaded?)\n",
     {"open /dev/parport0", "PPEXCL", "PPCLAIM within 100", "close 42", "ioperm 888 3"}},
    {"ppdev not loaded, no driver on the port: port instructions",
     Kernel({NoDeviceNode, MayUsePortInstructions}),
     true,
     "",
     {"open /dev/parport0", "ioperm 888 3", "outb 888 1", "outb 888 0"}},
    {"ppdev not loaded, the printer driver on the port: never around it",
     Kernel({NoDeviceNode, PrinterDriver, MayUsePortInstructions}),
     false,
     Refused + "/dev/parport0: no such device (is the ppdev module loaded?)\n",
     {"open /dev/parport0"}},
    {"ports listed, none at 0x378: the first one, said on standard error", Kernel({PortAt0x278}), true,
     Using + "/dev/parport0 at 0x278\n",
     Join({{"open /dev/parport0", "PPEXCL", "PPCLAIM within 100"}, PulseAndRelease, {"close 42"}})},
    {"several, none at 0x378: the lowest number, not the first name",
     Kernel({ListsNoPort,
             [](FakeParport& k) {
                 k.baseAddresses["parport10"] = "956\t-1\n";
                 k.baseAddresses["parport2"] = "57344\t57352\n"; // a PCIe card's
             }}),
     true,
     Using + "/dev/parport2 at 0xe000\n",
     {},
     1},
    {"a USB adapter: no address",
     Kernel({[](FakeParport& k) { k.baseAddresses["parport0"] = "0\t0\n"; }}),
     true,
     Using + "/dev/parport0, which has no I/O address\n",
     {},
     1},
    {"a USB adapter outside group lp: the port named by its device",
     Kernel({[](FakeParport& k) {
         k.baseAddresses["parport0"] = "0\t0\n";
         k.openErrors["/dev/parport0"] = -EACCES;
     }}),
     false,
     Using + "/dev/parport0, which has no I/O address\n" +
         "orvantic: no access to the parallel port: /dev/parport0: permission denied (add your user to the "
         "'lp' "
         "group and log in again)\n",
     {"open /dev/parport0"}},
    {"a port without base-addr: no address",
     Kernel({[](FakeParport& k) { k.baseAddresses["parport0"] = std::nullopt; }}),
     true,
     Using + "/dev/parport0, which has no I/O address\n",
     {},
     1},
    {"ppdev not loaded, the only port at 0x278: no port instructions to 0x378",
     Kernel({PortAt0x278, NoDeviceNode, MayUsePortInstructions}),
     false,
     Using + "/dev/parport0 at 0x278\n" +
         "orvantic: no access to the parallel port at 0x278: /dev/parport0: no such device (is the ppdev "
         "module loaded?)\n",
     {"open /dev/parport0"}},
    {"any other refusal: the system's words",
     Kernel({[](FakeParport& k) { k.exclusiveClaimError = -EIO; }}),
     false,
     Refused + "/dev/parport0: Input/output error\n",
     {"open /dev/parport0", "PPEXCL", "PPCLAIM within 100", "close 42"}},
};

} // namespace

TEST(ParportAcquire, Cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = AcquireAndPulse(c.kernel, c.stopAfterWaits);
        EXPECT_EQ(outcome.available, c.available);
        EXPECT_EQ(outcome.message, c.message);
        if (!c.calls.empty()) {
            EXPECT_EQ(outcome.calls, c.calls);
        }
        if (c.claims >= 0) {
            EXPECT_EQ(CountStartingWith(outcome.calls, "PPCLAIM"), c.claims);
        }
        if (c.pauses >= 0) {
            EXPECT_EQ(CountStartingWith(outcome.calls, "pause"), c.pauses);
        }
        EXPECT_TRUE(fakeParport.openDescriptors.empty()) << "every descriptor is closed again";
        if (!c.available) {
            EXPECT_EQ(CountStartingWith(outcome.calls, "PPWDATA") + CountStartingWith(outcome.calls, "outb"),
                      0);
        }
    }
}

// Beside lp, another program whose claim comes between ticks gets the port at once, rather than
// sleeping inside ppdev's lock for the whole machine until we let go, which no ppdev call could
// then do. While it holds the port, each tick's claim waits a short slice and the tick goes
// without its pulse, said once; the kernel hands the port to our waiting device when that program
// lets go, and the next tick's claim returns at once.
TEST(ParportAcquire, SharedThePortIsGivenBackBetweenTicks) {
    fakeParport = Kernel({PrinterDriver});
    testing::internal::CaptureStderr();
    const Calls pulse{"PPCLAIM within 10", "PPWDATA 1", "PPWDATA 0", "PPRELEASE"};
    {
        PortAccess port = Acquire();
        ASSERT_TRUE(port.Available());
        const auto tick = [&port] {
            fakeParport.calls.clear();
            port.Out32(888, 1);
            port.Out32(888, 0);
            return fakeParport.calls;
        };
        EXPECT_EQ(tick(), pulse);
        HeldByAnotherProgram(fakeParport);
        EXPECT_EQ(tick(), Calls{"PPCLAIM within 10"}) << "no pulse, and no 0 for a line never raised";
        EXPECT_EQ(tick(), Calls{"PPCLAIM within 10"});
        fakeParport.active.clear();
        fakeParport.busySlices = 0;
        EXPECT_EQ(tick(), pulse);
        fakeParport.calls.clear();
    }
    EXPECT_EQ(fakeParport.calls, Calls{"close 42"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvantic: /dev/parport0 is in use by ppdev0; ticks go without their pulse until it is free\n");
}

TEST(ParportAcquire, ASecondRunWhileTheFirstHoldsThePortIsRefused) {
    fakeParport = Kernel({});
    const PortAccess first = Acquire();
    testing::internal::CaptureStderr();
    const PortAccess second = Acquire();
    EXPECT_TRUE(first.Available());
    EXPECT_FALSE(second.Available());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), Refused + "still held by this run\n");
}

// A refusal the user can act on also reaches the window: a few words for the status panel, and the
// sentence that goes to standard error for its tooltip.
TEST(ParportAcquire, ARefusalCarriesItsReasonForTheWindow) {
    const struct {
        const char* name;
        FakeParport kernel;
        const char* summary;
    } refusals[] = {
        {"not in the lp group", Kernel({[](FakeParport& k) { k.openErrors["/dev/parport0"] = -EACCES; }}),
         "No port: not in group lp"},
        {"held by another program",
         Kernel({HeldByAnotherProgram,
                 [](FakeParport& k) { k.exclusiveClaimError = k.sharedClaimError = -ENXIO; }}),
         "No port: in use (ppdev0)"},
        {"ppdev not loaded, the printer driver on the port", Kernel({NoDeviceNode, PrinterDriver}),
         "No port: no ppdev"},
        {"no port listed", Kernel({ListsNoPort, NoDeviceNode}), "No port: none listed"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        fakeParport = refusal.kernel;
        testing::internal::CaptureStderr();
        const PortAccess port = Acquire();
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(port.Available());
        EXPECT_EQ(port.Failure.Summary, refusal.summary);
        ASSERT_FALSE(port.Failure.Reason.empty());
        EXPECT_EQ(message, "orvantic: n" + port.Failure.Reason.substr(1) + "\n");
    }
}
