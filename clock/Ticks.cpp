#include "Ticks.h"

namespace {

constexpr sys::Tone MinuteTone{1500, 120};
constexpr sys::Tone SecondTone{1000, 60};
constexpr sys::Tone TenSecondTone{1200, 60};

sys::Tick Empty(const TimeOfDay& second) {
    return {{second.Hour, second.Minute, second.Second, 0}, {}, 0};
}

void Append(sys::Tick& tick, const sys::Tick& more) {
    for (unsigned i = 0; i < more.Count && tick.Count < sys::Tick::MaxTones; ++i)
        tick.Tones[tick.Count++] = more.Tones[i];
}

} // namespace

sys::Tick MinuteTick(const TimeOfDay& now) {
    sys::Tick tick = Empty(now);
    tick.Tones[tick.Count++] = MinuteTone;
    return tick;
}

sys::Tick SecondTick(const TimeOfDay& now) {
    sys::Tick tick = Empty(now);
    tick.Tones[tick.Count++] = SecondTone;
    if (now.Second % 10 == 0)
        tick.Tones[tick.Count++] = TenSecondTone;
    return tick;
}

sys::Tick NextTick(const TimeOfDay& next, std::uint16_t lastMinute, std::uint16_t lastSecond) {
    sys::Tick tick = Empty(next);
    if (next.Minute != lastMinute)
        Append(tick, MinuteTick(next));
    if (next.Second != lastSecond)
        Append(tick, SecondTick(next));
    return tick;
}
