#include "Rules.h"

#include "Ear.h"
#include "Runner.h"
#include "Trace.h"
#include "World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t NsPerMs = 1000000;
constexpr std::int64_t NsPerSecond = 1000000000;
constexpr std::int64_t OnTimeNs = NsPerMs / 5;
constexpr std::int64_t EdgeNs = 30 * NsPerMs;
constexpr std::int64_t EndNs = 200 * NsPerMs;
// A tick is judged on the device's clock once the stream and the clocks were left alone this long.
constexpr std::int64_t LearnNs = 3000 * NsPerMs;
// How long after it sounded a tone is judged: its Reach has come by then, if it comes at all.
constexpr std::int64_t JudgeAfterNs = 400 * NsPerMs;

const char* const Buckets[] = {"1 frame",     "up to 1 ms",  "up to 5 ms",
                               "up to 10 ms", "up to 20 ms", "up to 40 ms"};

std::int64_t FrameNs(const Card& card, std::int64_t frames) {
    return frames * 1000000000 / card.rate;
}

// How near its second a scheduled tone can be once the device's clock is learnt: 0.2 ms, and what
// the device's steps cost besides. The clock's line rests on the statuses that lagged least, two of
// them seconds apart for its rate, and a status lags by how long ago its step came (the service
// reads the position about twice a period, so a few dozen times a second) and how late the step
// was reported. Over the seconds before a tone is judged, the least lag near each end comes to
// about a tenth of a step, or where steps also come late, a tenth of the mean of the two
// (the least of two even spreads added grows as the root of their product); a rate from two such
// ends carried on to the tone errs by as much again. The core's own test finds the same on its model
// devices (0.27 ms at 3 s for 1.9 ms steps reported up to 1.2 ms late; 0.84 ms for 8 ms steps up
// to 3 ms late), and no other line through the statuses does better: the statuses do not say more.
std::int64_t OnTimeFor(const Card& card) {
    const double stepNs = static_cast<double>(FrameNs(card, card.step));
    const double spreadNs = stepNs + std::sqrt(stepNs * static_cast<double>(card.jitterNs));
    return OnTimeNs + static_cast<std::int64_t>(spreadNs / 10);
}

// Positions that move by 15 ms or more at a time, their lateness included: near the 20 ms that the
// core takes for a moved stream once its reference has aged.
bool Coarse(const Card& card) {
    return FrameNs(card, card.step) + card.jitterNs >= 15 * NsPerMs;
}

int Bucket(const Card& card) {
    if (card.step <= 1)
        return 0;
    const std::int64_t ns = FrameNs(card, card.step);
    const std::int64_t limits[] = {NsPerMs, 5 * NsPerMs, 10 * NsPerMs, 20 * NsPerMs};
    int bucket = 1;
    for (const std::int64_t limit : limits) {
        if (ns <= limit)
            return bucket;
        ++bucket;
    }
    return bucket;
}

std::string Ms(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / NsPerMs);
    return text;
}

std::string Name(const TimeOfDay& t) {
    char text[24];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.Hour, t.Minute, t.Second);
    return text;
}

std::string Describe(const Card& card) {
    char text[200];
    std::snprintf(
        text, sizeof text, "%u Hz, buffer %ld, period %ld, step %ld (%s), %s, %s, start at %ld, %s%s",
        card.rate, card.buffer, card.period, card.step, Ms(FrameNs(card, card.step)).c_str(),
        card.timed ? "timed" : "untimed", card.rewindable ? "rewinds" : "no rewind", card.startThreshold,
        card.dryBreaks ? "breaks when dry" : "waits when dry", card.wallStamped ? ", wall-clock stamps" : "");
    return text;
}

} // namespace

void Rules::Seed(std::uint64_t seed, std::int64_t startNs) {
    seed_ = seed;
    startNs_ = startNs;
    runs_.clear();
    waiting_.clear();
    disturbed_.clear();
    zoneChanges_.clear();
    clockSteps_.clear();
}

void Rules::Break(World& world, int rule, std::string kind, std::string detail) {
    violations_.push_back(
        {rule, std::move(kind), seed_, world.Step(), world.Now() - startNs_, std::move(detail)});
}

bool Rules::Quiet(std::int64_t fromNs, std::int64_t toNs) const {
    return std::none_of(disturbed_.begin(), disturbed_.end(),
                        [&](const std::pair<std::int64_t, std::int64_t>& span) {
                            return span.first <= toNs && span.second >= fromNs;
                        });
}

void Rules::Reached(World& world, Runner& runner, const TimeOfDay& second, const sys::Tone& tone,
                    unsigned index, std::int64_t dueNs, bool posted) {
    int which = Ear::Unknown;
    for (int i = 0; i < 3; ++i)
        if (Ear::Tones[i] == tone)
            which = i;
    Trace(world.Now(), "run %d: Reach %s tone %d (%u), due %.6f%s%s", runner.Run(), Name(second).c_str(),
          which, index, dueNs < 0 ? -1.0 : (dueNs - startNs_) / 1e9, posted ? "" : ", dropped",
          runner.InDeviceCall() ? ", service in a device call" : "");
    // Reached while the service's thread is inside a device call (an open, a server that hangs), it
    // is heard of once the call returns, as one reached while the system holds the thread up is.
    const std::int64_t heardFromNs =
        runner.InDeviceCall() ? std::max(runner.ResumeAt(), runner.HeldUpUntilNs()) : runner.HeldUpUntilNs();
    // Inside a call that returns only once its length has passed, the service keeps it silent (the
    // stream it would have been scheduled on, if any, sounds without the service's thread).
    const bool lapses = runner.InDeviceCall() && which != Ear::Unknown &&
                        heardFromNs - world.Now() >= Ear::Tones[which].Ms * NsPerMs;
    runs_[runner.Run()].reaches.push_back({second, which, index, dueNs, world.Now(), posted,
                                           runner.InDeviceCall() || !runner.Parked(), heardFromNs,
                                           lapses ? heardFromNs : Runner::Never});
}

void Rules::Named(World& world, int run, std::int64_t unixSecond, const TimeOfDay& name) {
    const TimeOfDay reading = world.CurrentZone().Reading(unixSecond);
    if (sys::SameSecond(reading, name))
        return;
    const Zone* former = world.FormerZone(world.Now());
    if (former && sys::SameSecond(former->Reading(unixSecond), name))
        return; // the process reads its zone again within a second of its change, as the worker has it
    Break(world, 6, "misnamed-tick",
          "run " + std::to_string(run) + ": second " + std::to_string(unixSecond) + " named " + Name(name) +
              ", " + world.CurrentZone().Name() + " reads " + Name(reading));
}

void Rules::Heard(World&, int run, const HeardTone& tone, const ModelDevice& device) {
    waiting_.push_back({run, tone, device.Of(), device.StartedNs(), device.OpenedNs()});
}

void Rules::Step(World& world, bool all) {
    while (!waiting_.empty() && (all || world.Now() - waiting_.front().tone.onsetNs > JudgeAfterNs)) {
        const Sounded sounded = waiting_.front();
        waiting_.pop_front();
        Judge(world, sounded);
    }
}

void Rules::Learnt(const Sounded& sounded, std::int64_t ns) {
    Stream& stream = streams_[{sounded.tone.device, sounded.streamStartNs}];
    stream.bucket = Bucket(sounded.card);
    stream.onTimeNs = OnTimeFor(sounded.card);
    ++stream.tones;
    if (ns < 0 || stream.learnt)
        return;
    stream.learnt = true;
    learntNs_[stream.bucket].push_back(ns);
}

// What a tone's fault comes of, as far as the world knows: a call applied late, a zone just
// changed, or the device's positions moving in steps coarser than the core allows for.
std::string Rules::Cause(const Sounded& sounded, std::int64_t ns, bool busy) const {
    if (busy)
        return "-after-device-call";
    const auto change = std::lower_bound(zoneChanges_.begin(), zoneChanges_.end(), ns - 2 * NsPerSecond);
    if (change != zoneChanges_.end() && *change <= ns)
        return "-zone-changed";
    const auto step = std::lower_bound(clockSteps_.begin(), clockSteps_.end(), ns - NsPerSecond);
    if (sounded.card.wallStamped && step != clockSteps_.end() && *step <= ns)
        return "-stamp-across-clock-step";
    if (Coarse(sounded.card))
        return "-coarse-steps";
    if (FrameNs(sounded.card, sounded.card.step) + sounded.card.jitterNs > 5 * NsPerMs)
        return "-steps-over-5-ms";
    return "";
}

void Rules::Judge(World& world, const Sounded& sounded) {
    const HeardTone& tone = sounded.tone;
    RunFacts& run = runs_[sounded.run];
    const std::string where = "run " + std::to_string(sounded.run) + ", device " +
                              std::to_string(tone.device) + " (" + Describe(sounded.card) + ")";
    if (tone.fragment) {
        Break(world, 2, "cut-overwritten" + Cause(sounded, tone.onsetNs, false),
              where + ": the rest of a tone whose start another one overwrote, at " +
                  Ms(tone.onsetNs - startNs_));
        return;
    }
    if (tone.tone == Ear::Unknown) {
        Break(world, 2, "noise", where + ": a sound that is no tone, at " + Ms(tone.onsetNs - startNs_));
        return;
    }
    // The reached tone of that kind whose moment lies last before it began, or a little after (a
    // scheduled tone sounds a little before its Reach). Where the worker reached the next second's
    // tone just after this one's (the clock set forward), the one it followed by less than a tone
    // played at its edge may start after is the tone's, not the one it came before.
    const auto at = [](const Reach& reach) { return reach.dueNs >= 0 ? reach.dueNs : reach.reachNs; };
    const auto justBefore = [&](const Reach& reach) {
        return at(reach) <= tone.onsetNs && tone.onsetNs - at(reach) <= EdgeNs;
    };
    const auto early = [&](const Reach& reach) { return at(reach) > tone.onsetNs + OnTimeNs; };
    const auto later = [&](const Reach& reach, const Reach* than) {
        if (!than || (justBefore(reach) && early(*than)))
            return true;
        return !(justBefore(*than) && early(reach)) && at(reach) > at(*than);
    };
    Reach* match = nullptr;
    Reach* already = nullptr;
    for (Reach& reach : run.reaches) {
        if (reach.tone != tone.tone || !reach.posted || tone.onsetNs >= reach.lapsedFromNs)
            continue;
        if (at(reach) - 50 * NsPerMs > tone.onsetNs)
            continue;
        Reach*& pick = reach.heard ? already : match;
        if (later(reach, pick))
            pick = &reach;
    }
    // Tones reached while the service was inside a device call, or handed to a device opened after
    // the run's end, come of the calls applied once the call returns.
    const bool busy =
        (match && match->serviceBusy) || (run.endPostedNs >= 0 && sounded.openedNs > run.endPostedNs);
    if (run.endReturnNs >= 0 && tone.onsetNs > run.endReturnNs) {
        if (match)
            match->heard = true;
        Break(world, 4, "sounded-after-end" + Cause(sounded, tone.onsetNs, busy),
              where + ": a tone began " + Ms(tone.onsetNs - run.endReturnNs) +
                  " after the run's end returned (" + Ms(run.endReturnNs - run.endPostedNs) + " after End" +
                  (run.endTakenNs < 0 ? ", which the service had not taken)" : ")"));
        return;
    }
    // The run's end takes back what has not sounded; what had begun before the service heard of the
    // end is cut off with the device: a tick the worker had yet to reach, whose tone no Reach of the
    // last second is, though one left silent long before may be of that kind.
    const bool beforeEnd = run.endPostedNs >= 0 && (run.endTakenNs < 0 || tone.onsetNs <= run.endTakenNs);
    if (beforeEnd && !tone.whole && tone.cut == HeardTone::Cut::Closed &&
        (!match || tone.onsetNs - at(*match) > NsPerSecond))
        return;
    if (!match) {
        if (already) {
            Break(world, 2, "heard-twice" + Cause(sounded, tone.onsetNs, already->serviceBusy),
                  where + ": the tone of " + Name(already->second) + " sounded again " +
                      Ms(tone.onsetNs - already->reachNs) + " after its Reach");
            return;
        }
        Break(world, 1, "unreached-sounded" + Cause(sounded, tone.onsetNs, false),
              where + ": a tone no Reach asked for sounded at " + Ms(tone.onsetNs - startNs_) +
                  (tone.whole ? " (whole)" : " (cut)"));
        return;
    }
    match->heard = true;
    match->heardEndNs = tone.endNs;
    if (!tone.whole && tone.cut != HeardTone::Cut::Broken &&
        !(tone.cut == HeardTone::Cut::Closed && run.endPostedNs >= 0))
        Break(world, 2,
              (tone.cut == HeardTone::Cut::Restarted ? "cut-by-restart" : "cut-overwritten") +
                  Cause(sounded, tone.onsetNs, match->serviceBusy),
              where + ": the tone of " + Name(match->second) + " was cut off after " +
                  Ms(FrameNs(sounded.card, tone.lengthFrames)));
    // Rule 3: at its second, or within 30 ms of its edge.
    const Reach* before = nullptr;
    if (match->index > 0)
        for (const Reach& reach : run.reaches)
            if (sys::SameSecond(reach.second, match->second) && reach.index + 1 == match->index &&
                &reach < match)
                before = &reach;
    const std::int64_t frameNs = FrameNs(sounded.card, 2);
    if (before && before->heard && std::llabs(tone.onsetNs - before->heardEndNs) <= frameNs) {
        match->onTime = before->onTime;
        return;
    }
    const bool scheduled = tone.onsetNs < match->reachNs;
    if (match->dueNs >= 0 && std::llabs(tone.onsetNs - match->dueNs) <= OnTimeFor(sounded.card)) {
        match->onTime = true;
        if (match->index == 0 && scheduled && sounded.streamStartNs >= 0)
            Learnt(sounded, tone.onsetNs - sounded.streamStartNs);
        return;
    }
    if (match->index == 0 && scheduled && sounded.streamStartNs >= 0)
        Learnt(sounded, -1);
    if (scheduled) {
        if (match->dueNs < 0 || !sounded.card.timed || sounded.streamStartNs < 0 ||
            match->dueNs - sounded.streamStartNs < LearnNs ||
            !Quiet(match->dueNs - LearnNs, match->dueNs + NsPerMs))
            return;
        const std::int64_t off = tone.onsetNs - match->dueNs;
        Break(world, 3,
              std::string(off < 0 ? "scheduled-early" : "scheduled-late") +
                  Cause(sounded, tone.onsetNs, false),
              where + ": the tone of " + Name(match->second) + " (tone " + std::to_string(match->index) +
                  ") sounded " + Ms(off) + " from its second");
        return;
    }
    // Played at its edge: after the Reach (or the tone before it), within 30 ms and the device's own
    // delay: a period, what it will not give back, and where its stream has just started, its start.
    // A Reach made while the system held the service's thread up, or while the thread was inside a
    // device call, counts from when it ran again: the service cannot hear of it sooner.
    std::int64_t from = std::max(match->reachNs, match->heldUpUntilNs);
    if (before && before->heard)
        from = std::max(from, before->heardEndNs);
    std::int64_t own = FrameNs(sounded.card, sounded.card.period + sounded.card.rewindSafety);
    if (sounded.streamStartNs >= 0 &&
        tone.onsetNs - sounded.streamStartNs < FrameNs(sounded.card, sounded.card.buffer) + EdgeNs)
        own += FrameNs(sounded.card, sounded.card.startThreshold);
    const std::int64_t late = tone.onsetNs - from - own;
    if (late > EdgeNs)
        Break(world, 3, "edge-late" + Cause(sounded, tone.onsetNs, match->serviceBusy),
              where + ": the tone of " + Name(match->second) + " (tone " + std::to_string(match->index) +
                  ") reached at " + Ms(match->reachNs - startNs_) + " sounded " + Ms(tone.onsetNs - from) +
                  " after its edge (its own delay " + Ms(own) + ")");
}

void Rules::EndReturned(World& world, int run, std::int64_t ns, int threadsLeft, int devicesLeft) {
    RunFacts& facts = runs_[run];
    facts.endReturnNs = ns;
    if (ns - facts.endPostedNs > EndNs + NsPerMs)
        Break(world, 4, "end-late",
              "run " + std::to_string(run) + ": its end took " + Ms(ns - facts.endPostedNs));
    if (threadsLeft > 1 || devicesLeft > 1)
        Break(world, 5, "left-behind",
              "run " + std::to_string(run) + ": " + std::to_string(threadsLeft) + " threads and " +
                  std::to_string(devicesLeft) + " devices (" + std::to_string(2 * threadsLeft + devicesLeft) +
                  " descriptors) left behind");
}

std::string Rules::LearningReport() const {
    std::map<int, int> never;
    std::map<int, std::pair<std::int64_t, std::int64_t>> within; // the least and most of a bucket's bounds
    for (const auto& stream : streams_) {
        if (!stream.second.learnt && stream.second.tones >= 5)
            ++never[stream.second.bucket];
        auto& bounds =
            within.emplace(stream.second.bucket, std::make_pair(stream.second.onTimeNs, 0)).first->second;
        bounds.first = std::min(bounds.first, stream.second.onTimeNs);
        bounds.second = std::max(bounds.second, stream.second.onTimeNs);
    }
    std::string report;
    for (int bucket = 0; bucket < 6; ++bucket) {
        std::vector<std::int64_t> learnt;
        const auto found = learntNs_.find(bucket);
        if (found != learntNs_.end())
            learnt = found->second;
        std::sort(learnt.begin(), learnt.end());
        const auto at = [&](double q) {
            return learnt.empty()
                       ? 0.0
                       : static_cast<double>(learnt[static_cast<std::size_t>(q * (learnt.size() - 1))]) / 1e9;
        };
        const int notLearnt = never.count(bucket) ? never.at(bucket) : 0;
        const auto bounds = within.count(bucket) ? within.at(bucket) : std::make_pair(OnTimeNs, OnTimeNs);
        char line[240];
        std::snprintf(
            line, sizeof line,
            "device clock learnt, steps %-11s: %5zu streams, median %.2f s, 90%% %.2f s, max %.2f s; "
            "within %.2f-%.2f ms; %d streams of 5 ticks or more never within it\n",
            Buckets[bucket], learnt.size(), at(0.5), at(0.9), at(1.0),
            static_cast<double>(bounds.first) / NsPerMs, static_cast<double>(bounds.second) / NsPerMs,
            notLearnt);
        report += line;
    }
    return report;
}
