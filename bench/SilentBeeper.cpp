#include "Beeper.h"

#include "MonotonicDeadline.h"

// Tones without sound that last exactly as long as the real ones promise to, by the same clock,
// so that pulse widths measure the worker and not a sound device.

namespace sys {

Beeper::Beeper() : device_(nullptr) {}

Beeper::~Beeper() = default;

void Beeper::Play(unsigned, unsigned milliseconds) noexcept {
    SleepUntil(MonotonicAfter(milliseconds));
}

} // namespace sys
