#pragma once

namespace time_service {

// What Windows documents of its clock's keeping: the Windows Time service's state (through the
// service control manager) and whether a periodic adjustment is in effect (GetSystemTimeAdjustment).
// Neither says how far the clock is from true time; only `w32tm /query /status` does.
struct Reading {
    enum class Service { Running, NotRunning, Unknown } windowsTime;
    bool adjusting; // a time service is slewing the clock right now
};

// Asks the system; changes nothing. Tests link a reading of their own in its place.
Reading Read();

} // namespace time_service
