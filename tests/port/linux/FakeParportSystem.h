#pragma once

#include <map>
#include <string>
#include <vector>

// What the stand-in for the kernel shows: the ports it lists, how their devices answer, and
// whether the process may use port instructions. Everything done to it goes to calls.
struct FakeParport {
    std::map<std::string, std::string> baseAddresses; // "parport0" -> "888\t1912\n"
    std::map<std::string, int> openErrors;            // device path -> -errno
    int exclusiveError = 0;                           // PPEXCL
    int claimError = 0;                               // PPCLAIM
    int portRangeError = -1;                          // ioperm
    std::vector<std::string> calls;
};

extern FakeParport fakeParport;
