#pragma once

#include "LocalTime.h"
#include "ModelDevice.h"
#include "Tick.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class Runner;
class World;

// A rule broken: which, where in which seed's world, and how.
struct Violation {
    int rule;
    std::string kind; // the class of fault, as the summary and the known faults name it
    std::uint64_t seed;
    std::int64_t step;
    std::int64_t simulatedNs; // since the seed's world began
    std::string detail;
};

// The rules every run keeps, checked against the model's truth of what sounded when after every
// step of the world:
// 1. nothing sounds for a second the worker did not reach;
// 2. each reached tone sounds at most once, whole, or cut off only by the run's end;
// 3. a scheduled tone starts within 0.2 ms of its second once the device's clock is learnt (more
//    where its positions step coarsely: what its statuses let be learnt), one
//    played at its edge within 30 ms of the Reach (the device's own delay aside);
// 4. the run's end comes within 200 ms whatever the device does, and nothing new sounds after it;
// 5. no thread or device is left behind a run but the one a hung device holds;
// 6. every tick's name is the zone's own reading of its second.
class Rules {
  public:
    void Seed(std::uint64_t seed, std::int64_t startNs);

    void Reached(World& world, Runner& runner, const TimeOfDay& second, const sys::Tone& tone, unsigned index,
                 std::int64_t dueNs, bool posted);
    void Named(World& world, int run, std::int64_t unixSecond, const TimeOfDay& name);
    void Heard(World& world, int run, const HeardTone& tone, const ModelDevice& device);
    // Something that makes where a tick's second falls on the stream unknown for a while.
    void Disturbed(std::int64_t ns, std::int64_t untilNs = -1) {
        disturbed_.push_back({ns, std::max(ns, untilNs)});
    }
    void ZoneChanged(std::int64_t ns) { zoneChanges_.push_back(ns); }
    void ClockStepped(std::int64_t ns) { clockSteps_.push_back(ns); }
    void EndPosted(int run, std::int64_t ns) { runs_[run].endPostedNs = ns; }
    void EndTaken(int run, std::int64_t ns) { runs_[run].endTakenNs = ns; }
    void EndReturned(World& world, int run, std::int64_t ns, int threadsLeft, int devicesLeft);
    // Judges what sounded long enough ago that its Reach, if any, has come.
    void Step(World& world, bool all = false);

    const std::vector<Violation>& Violations() const { return violations_; }
    std::string LearningReport() const;

  private:
    struct Reach {
        TimeOfDay second;
        int tone;
        unsigned index;
        std::int64_t dueNs;
        std::int64_t reachNs;
        bool posted;
        bool serviceBusy;
        std::int64_t heldUpUntilNs; // the service's thread held up by the system or a device call until then
        // Reached inside a device call that returned only once its length had passed: no sound that
        // begins from then on is its (Runner::Never where it did not lapse so).
        std::int64_t lapsedFromNs;
        bool heard = false;
        std::int64_t heardEndNs = -1;
        bool onTime = false;
    };
    struct RunFacts {
        std::int64_t endPostedNs = -1;
        std::int64_t endTakenNs = -1;
        std::int64_t endReturnNs = -1;
        std::vector<Reach> reaches;
    };
    struct Sounded {
        int run;
        HeardTone tone;
        Card card;
        std::int64_t streamStartNs;
        std::int64_t openedNs;
    };

    void Judge(World& world, const Sounded& sounded);
    std::string Cause(const Sounded& sounded, std::int64_t ns, bool busy) const;
    void Break(World& world, int rule, std::string kind, std::string detail);
    bool Quiet(std::int64_t fromNs, std::int64_t toNs) const;
    void Learnt(const Sounded& sounded, std::int64_t ns);

    std::uint64_t seed_ = 0;
    std::int64_t startNs_ = 0;
    std::map<int, RunFacts> runs_;
    std::deque<Sounded> waiting_;
    std::vector<std::pair<std::int64_t, std::int64_t>> disturbed_; // from, until
    std::vector<std::int64_t> zoneChanges_;
    std::vector<std::int64_t> clockSteps_;
    std::vector<Violation> violations_;
    // The device's clock learnt: per stream, from its start to its first tone on its second.
    struct Stream {
        int bucket;
        std::int64_t onTimeNs; // how near its second a tone on it must be, once learnt
        int tones = 0;
        bool learnt = false;
    };
    std::map<std::pair<int, std::int64_t>, Stream> streams_;
    std::map<int, std::vector<std::int64_t>> learntNs_; // by step size's bucket
};
