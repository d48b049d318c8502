#include "ToneSchedule.h"

namespace sys {

ToneSchedule::Entry* ToneSchedule::Add(const Tick& next) {
    for (Entry& entry : *this) {
        if (!entry.used)
            continue;
        if (SameSecond(entry.tick.Second, next.Second) && entry.reached < entry.tick.Count)
            return &entry;
        // Done with (its tones all reached: a second scheduled again after the clock was set back is a
        // new tick), or of no more use (its second has come, or another comes first).
        if (entry.reached == entry.tick.Count || entry.state != State::Scheduled || entry.reached == 0)
            entry.used = false;
    }
    for (Entry& entry : *this) {
        if (entry.used)
            continue;
        entry = Entry{};
        entry.used = true;
        entry.id = ++lastId_;
        entry.tick = next;
        return &entry;
    }
    return nullptr;
}

ToneSchedule::Entry* ToneSchedule::Find(unsigned id) {
    for (Entry& entry : *this)
        if (entry.used && entry.id == id)
            return &entry;
    return nullptr;
}

// The tick of that name; failing that, the one whose tones are in the mix for that very second and
// none yet reached: the zone changed since the worker named it, and the worker now names its
// second by the new zone. It takes the new name, by which its other tones come.
ToneSchedule::Entry* ToneSchedule::Reached(const TimeOfDay& second, std::int64_t wallSecondNs) {
    for (Entry& entry : *this)
        if (entry.used && SameSecond(entry.tick.Second, second) && entry.reached < entry.tick.Count)
            return &entry;
    for (Entry& entry : *this)
        if (entry.used && entry.state == State::Scheduled && entry.secondNs == wallSecondNs &&
            entry.reached == 0) {
            entry.tick.Second = second;
            return &entry;
        }
    return nullptr;
}

bool ToneSchedule::Reach(const TimeOfDay& second, std::int64_t wallSecondNs, const Tone& tone) {
    Entry* entry = Reached(second, wallSecondNs);
    if (!entry)
        return false;
    if (entry->state == State::Waiting)
        entry->state = State::Missed; // its second came before its frames did
    if (!(entry->tick.Tones[entry->reached] == tone))
        return false;
    const unsigned index = entry->reached++;
    return entry->state == State::Scheduled && entry->inMix[index];
}

void ToneSchedule::Withdrawn(Entry& entry, unsigned tone) {
    entry.inMix[tone] = false;
    for (unsigned i = 0; i < entry.tick.Count; ++i)
        if (entry.inMix[i])
            return;
    if (entry.reached == 0 && entry.state == State::Scheduled)
        entry.state = State::Waiting;
}

void ToneSchedule::Clear() {
    for (Entry& entry : *this)
        entry.used = false;
}

} // namespace sys
