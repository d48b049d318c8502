#pragma once

#include "LocalTime.h"

#include <limits>

// Holds the local-time breakdown of the current second, so that a clock read in a tight loop
// converts once per second only, and the breakdown of the next second, made on a reading within
// the current one: the reading that first sees a new second, which a tick waits on, converts
// nothing. Decode converts one whole second (of the clock's own count) to local time.
template <class Second, TimeOfDay (*Decode)(Second)> class SecondCache {
  public:
    const TimeOfDay& For(Second second) {
        if (second != current_) {
            decoded_ = second == ahead_ ? aheadDecoded_ : Decode(second);
            current_ = second;
        } else if (ahead_ != second + 1) {
            // Converting this very instant keeps clock changes and daylight-saving steps right.
            aheadDecoded_ = Decode(second + 1);
            ahead_ = second + 1;
        }
        return decoded_;
    }

  private:
    // No reading has this second, so the first one converts its own. Without flags beside them, the
    // reading that sees a new second makes the comparisons every pass makes and a copy, in code that
    // the passes keep cached; with flags it went through a branch of its own, evicted by then.
    static constexpr Second None = std::numeric_limits<Second>::max();

    Second current_ = None;
    Second ahead_ = None;
    TimeOfDay decoded_{};
    TimeOfDay aheadDecoded_{};
};
