#pragma once

#include "LocalTime.h"

#include <cstdint>
#include <string>
#include <vector>

// A time zone's offsets from UTC over a year, read once through the C library and kept: the
// simulation's own reading of what a second is called there, independent of when the process
// last read its zone.
class Zone {
  public:
    Zone(std::string name, std::int64_t fromSecond, std::int64_t toSecond);

    const std::string& Name() const { return name_; }
    // How the zone's clock reads that second (UTC, since 1970).
    TimeOfDay Reading(std::int64_t unixSecond) const;
    // The seconds at which its offset changes (daylight saving), within the span it was read for.
    const std::vector<std::int64_t>& Changes() const { return changes_; }

    // Makes it the process's zone, as a changed zone setting does; the C library reads it anew at
    // its next tzset.
    void Use() const;

  private:
    long OffsetAt(std::int64_t unixSecond) const;

    std::string name_;
    std::vector<std::int64_t> changes_;
    std::vector<long> offsets_; // offsets_[0] before the first change, offsets_[i + 1] after change i
};
