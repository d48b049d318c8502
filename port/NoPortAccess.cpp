#include "PortAccess.h"

#include <cstdio>

PortAccess NoPortAccess(unsigned short address, const std::string& summary, const std::string& reason) {
    char place[64];
    std::snprintf(place, sizeof place, "access to the parallel port at 0x%x: ", address);
    // A program started from a terminal says it there too; the window shows the same sentence.
    std::fprintf(stderr, "orvantic: no %s%s\n", place, reason.c_str());
    PortAccess access;
    access.Failure = {summary, std::string("No ") + place + reason};
    return access;
}
