#pragma once

#include "LocalTime.h"

// Holds the local-time breakdown of the current second, so that a clock read in a tight loop
// converts once per second only, and the breakdown of the next second, made on a reading within
// the current one: the reading that first sees a new second, which a tick waits on, converts
// nothing. Decode converts one whole second (of the clock's own count) to local time.
template <class Second, TimeOfDay (*Decode)(Second)> class SecondCache {
  public:
    const TimeOfDay& For(Second second) {
        if (!haveCurrent_ || second != current_) {
            decoded_ = haveAhead_ && second == ahead_ ? aheadDecoded_ : Decode(second);
            current_ = second;
            haveCurrent_ = true;
        } else if (!haveAhead_ || ahead_ != second + 1) {
            // Converting this very instant keeps clock changes and daylight-saving steps right.
            aheadDecoded_ = Decode(second + 1);
            ahead_ = second + 1;
            haveAhead_ = true;
        }
        return decoded_;
    }

  private:
    bool haveCurrent_ = false;
    bool haveAhead_ = false;
    Second current_{};
    Second ahead_{};
    TimeOfDay decoded_{};
    TimeOfDay aheadDecoded_{};
};
