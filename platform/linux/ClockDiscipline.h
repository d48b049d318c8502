#pragma once

namespace clock_discipline {

// The kernel's clock discipline, as adjtimex reports it: what the synchronizing daemon (chrony,
// ntpd, systemd-timesyncd) last told the kernel, and how the kernel has aged it since.
struct Reading {
    int error;             // the errno of a reading that failed; 0 otherwise
    bool synchronized;     // the kernel counts the clock synchronized (no STA_UNSYNC, no TIME_ERROR)
    long estimatedErrorUs; // as the daemon last gave it; 0 where it gives none
    long maximumErrorUs;   // the daemon's bound, grown by the kernel by 0.5 ms a second since
};

// Asks the kernel; changes nothing. Tests link a reading of their own in its place.
Reading Read();

} // namespace clock_discipline
