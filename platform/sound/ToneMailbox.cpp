#include "ToneMailbox.h"

namespace sys {

bool ToneMailbox::Post(const Call& call) {
    if (end_ || count_ == MaxCalls)
        return false;
    calls_[count_++] = call;
    return true;
}

bool ToneMailbox::Schedule(const Tick& next) {
    return Post({Call::Kind::Schedule, next, 0});
}

bool ToneMailbox::Reach(const TimeOfDay& second, const Tone& tone, std::int64_t reachedNs) {
    return Post({Call::Kind::Reach, {second, {tone}, 1}, reachedNs});
}

bool ToneMailbox::PlayNow(const Tone& tone) {
    return Post({Call::Kind::PlayNow, {{}, {tone}, 1}, 0});
}

std::size_t ToneMailbox::Take(Call (&calls)[MaxCalls]) {
    const std::size_t taken = count_;
    for (std::size_t i = 0; i < taken; ++i)
        calls[i] = calls_[i];
    count_ = 0;
    return taken;
}

} // namespace sys
