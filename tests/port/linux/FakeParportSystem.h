#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the stand-in for the kernel shows: the ports it lists, the devices registered on them, how
// their ppdev devices answer, and whether the process may use port instructions. Everything done
// to it goes to calls.
struct FakeParport {
    // "parport0" -> "888\t1912\n"; none where the port's folder has no base-addr
    std::map<std::string, std::optional<std::string>> baseAddresses;
    std::map<std::string, std::vector<std::string>> registered; // "parport0" -> {"lp0"}
    std::map<std::string, std::string> active;                  // "parport0" -> "lp0\n", the holder now
    std::map<std::string, int> openErrors;                      // device path -> -errno
    int exclusiveClaimError = 0;                                // PPCLAIM after PPEXCL
    int sharedClaimError = 0;                                   // PPCLAIM without it
    int busySlices = 0;      // shared claims given up (-EINTR) before one succeeds
    int heldForPauses = -1;  // pauses before the program holding the port lets go; -1: never
    int portRangeError = -1; // ioperm
    std::vector<std::string> calls;
    std::set<int> openDescriptors; // and, of those, the ones that asked for the port alone
    std::set<int> exclusiveDescriptors;
    int nextDescriptor = 42;
};

extern FakeParport fakeParport;
