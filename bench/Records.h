#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

// The real clock_gettime, past the probe (ClockProbe.h).
extern "C" int __real_clock_gettime(clockid_t clock, timespec* time);

namespace bench {

// Nanoseconds since the epoch by CLOCK_REALTIME, the clock whose seconds the program ticks on.
inline std::int64_t RealtimeNs() noexcept {
    timespec now{};
    __real_clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Timed events written by one thread. The room is made before the run, so adding neither allocates
// nor locks and recording does not disturb what it records. Read only after the writer is done.
class Stamps {
  public:
    struct Entry {
        std::int64_t ns;
        int value;
    };

    // Makes room for a run and forgets what an earlier one recorded.
    void Reserve(std::size_t capacity) {
        entries_.assign(capacity, Entry{});
        count_ = 0;
        dropped_ = 0;
    }
    void Add(std::int64_t ns, int value) noexcept {
        if (count_ < entries_.size())
            entries_[count_++] = {ns, value};
        else
            ++dropped_;
    }
    std::vector<Entry> Entries() const {
        return {entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count_)};
    }
    std::size_t Dropped() const { return dropped_; }

  private:
    std::vector<Entry> entries_;
    std::size_t count_ = 0;
    std::size_t dropped_ = 0;
};

extern Stamps portWrites;    // every Out32 of the worker: the value written
extern Stamps writeReadings; // for each of them, the worker's clock reading before it: the value written
extern Stamps reports;       // every clock reading on the main thread, that is inside ShowLatency
extern Stamps pollEdges;     // every change of second the 1 ms poll saw
extern Stamps toneStarts;    // the worker back from each report, beginning its tones
extern Stamps firstSamples;  // each write to ALSA that carried the first sample of a sound

// Makes room for a run of the given length, and empties what an earlier run left, before its worker
// starts.
void ReserveFor(unsigned seconds);

} // namespace bench
