#include "PortAccess.h"

#include <cstdio>

PortAccess NoPortAccess(const std::string& port, const std::string& summary, const std::string& reason) {
    // A program started from a terminal says it there too; the window shows the same sentence.
    std::fprintf(stderr, "orvantic: no access to %s: %s\n", port.c_str(), reason.c_str());
    PortAccess access;
    access.Failure = {summary, "No access to " + port + ": " + reason};
    return access;
}
