#include "Beeper.h"

#include "MonotonicDeadline.h"
#include "Records.h"

// Tones without sound that end as the real ones do, by the same clock and the same wait, so that
// pulse widths measure the worker and not a sound device. Each tone's start is stamped, which
// splits a pulse into the report, the way back from it, and the tones.

namespace sys {

Beeper::Beeper() : device_(nullptr) {}

Beeper::~Beeper() = default;

void Beeper::Play(unsigned, unsigned milliseconds) noexcept {
    const timespec deadline = MonotonicAfter(milliseconds);
    bench::toneStarts.Add(bench::RealtimeNs(), static_cast<int>(milliseconds));
    FinishAt(deadline);
}

} // namespace sys
