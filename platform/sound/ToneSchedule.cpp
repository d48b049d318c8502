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

bool ToneSchedule::Reach(const TimeOfDay& second, const Tone& tone) {
    for (Entry& entry : *this) {
        if (!entry.used || !SameSecond(entry.tick.Second, second) || entry.reached >= entry.tick.Count)
            continue;
        if (entry.state == State::Waiting)
            entry.state = State::Missed; // its second came before its frames did
        if (!(entry.tick.Tones[entry.reached] == tone))
            return false;
        const unsigned index = entry.reached++;
        return entry.state == State::Scheduled && entry.inMix[index];
    }
    return false;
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
