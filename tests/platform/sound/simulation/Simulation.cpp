// The tone service's core, run by Linux's runner and driven as the worker drives it, against
// model devices and clocks over many seeded worlds: every rule of Rules.h checked after every
// step. One line sums it up; each class of violation is shown once with the seed that replays it.
//
// ORVANTIC_SIMULATED_HOURS  how many hours of runs to simulate (24 unless set)
// ORVANTIC_SIMULATION_SEED  replays that seed's world alone, saying every violation and its step
// ORVANTIC_FIRST_SEED       the first seed of a span (1 unless set)

#include "Rules.h"
#include "World.h"
#include "Zone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
constexpr std::int64_t YearStart = 1798761600; // 2027, UTC
constexpr std::int64_t YearEnd = 1830297600;

// Faults of today's core that the simulator finds, each to be taken off this list as its fix
// lands: their violations are counted and shown, and do not fail the test.
struct KnownFault {
    const char* kind;
    const char* fault;
};
const KnownFault KnownFaults[] = {
    // A tick left to its edge on a device that gives nothing back, or gives no delay, plays behind
    // what it is kept ahead: two periods or three, a quarter of a second or more where its periods
    // are long or its position moves in steps far coarser than its period (as the README says).
    // Now and then too, on such a device, a tone at its edge into a stream that stands (its server
    // held up) sounds when it plays again, since frames handed to it cannot be taken back.
    {"edge-late", "on a device that gives nothing back or no delay, a tone at its edge behind the periods "
                  "it is kept ahead, where they are long; or handed to a stream that then stands"},
    // Reached while a device call hung; played once it returned, up to 80 ms late, behind frames the
    // device held (2 in 240 simulated hours): not yet explained further.
    {"edge-late-after-device-call",
     "reached while a device call hung, played once it returned behind what the device held"},
    // A scheduled tick is judged within what its device's steps let be learnt (Rules.cpp). Beyond
    // that, now and then (in 240 simulated hours): by a few tenths of a millisecond on fine steps
    // (150 ticks, half of them more than 0.56 ms early, most a few seconds into a stream, where the
    // line rests on the fewest statuses; two by tens of milliseconds, one around a suspend), a millisecond
    // or two on steps of 5 to 10 ms (69, none over 3 ms), and several milliseconds on steps of 15 to
    // 40 ms (38, half more than 5.5 ms early, 7 by over 10 ms): not yet explained further.
    {"scheduled-early", "ticks early beyond what the device's steps allow, now and then"},
    // Found by this simulation.
    {"heard-twice",
     "a broken stream's begun tone judged not begun by an estimate behind the stream, played again"},
    // Found only by a simulated month: a stream judged moved on a device that gives nothing back is
    // thrown away once the tones sounding in it have ended by the device's clock, which, just moved,
    // is out; and now and then a tick scheduled late: in 240 simulated hours one by 0.6 ms on fine
    // steps (a stream that lost less than a millisecond, taken into the line), one by 14.5 ms on
    // steps over 5 ms, not looked into.
    {"cut-by-restart", "a stream judged moved, on a device that gives nothing back, thrown away before "
                       "the tone sounding in it has ended"},
    {"scheduled-late", "now and then a tick scheduled late beyond what the device's steps allow"},
    {"sounded-after-end",
     "a stream that stood while its server hung plays what it held as soon as the server "
     "answers, before the thread left behind can take it back"},
    // On a device that gives nothing back, a stream that jumps on further than a tone written into
    // it is from its second plays that tone before its second is reached (once in 240 simulated
    // hours: 72 ms, on 40 ms steps): what was written cannot be taken back.
    {"unreached-sounded",
     "a tick sounds for a second that never comes: scheduled early, before the clock was set "
     "back; or played early by a stream that jumped on, on a device that gives nothing back"},
};

const char* Known(const std::string& kind) {
    const auto endsIn = [&](const std::string& suffix) {
        return kind.size() > suffix.size() &&
               kind.compare(kind.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    for (const KnownFault& known : KnownFaults)
        if (kind == known.kind)
            return known.fault;
    // A fault known in general, met here with the device's coarse steps or a changed zone besides,
    // or within a second of a clock step on a server that stamps its timing by the wall clock (in
    // 240 simulated hours, three: each on a device whose steps are near 20 ms or over).
    for (const std::string suffix :
         {"-coarse-steps", "-steps-over-5-ms", "-zone-changed", "-stamp-across-clock-step"})
        if (endsIn(suffix))
            return Known(kind.substr(0, kind.size() - suffix.size()));
    return nullptr;
}

std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : otherwise;
}

} // namespace

int main(int argc, char** argv) {
    const char* value = std::getenv("ORVANTIC_SIMULATED_HOURS");
    const double hours = value && *value ? std::atof(value) : 24.0;
    const std::uint64_t replay = FromEnvironment("ORVANTIC_SIMULATION_SEED", 0);
    const std::uint64_t firstSeed = replay ? replay : FromEnvironment("ORVANTIC_FIRST_SEED", 1);
    // The service says why the tones are silent on standard error, as it should: thousands of runs'
    // worth are not this test's output but where one seed is replayed.
    if (!replay)
        stderr = std::fopen("/dev/null", "w");

    std::vector<Zone> zones;
    for (const char* name : {"UTC", "Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns"})
        zones.emplace_back(name, YearStart - 86400 * 7, YearEnd + 86400 * 7);

    Rules rules;
    std::int64_t simulatedNs = 0;
    std::int64_t runs = 0;
    std::int64_t steps = 0;
    std::int64_t dryRuns = 0;
    std::uint64_t seed = firstSeed;
    for (;; ++seed) {
        Random spans(seed ^ 0x5eed);
        World world(seed, zones, spans.Between(2, 8) * 60 * NsPerSecond, rules);
        if (replay)
            std::printf("seed %llu: %s\n", static_cast<unsigned long long>(seed), world.Describe().c_str());
        world.Simulate();
        simulatedNs += world.SimulatedNs();
        runs += world.Runs();
        steps += world.Steps();
        dryRuns += world.DryRuns();
        if (replay || static_cast<double>(simulatedNs) >= hours * 3600 * NsPerSecond)
            break;
    }

    std::map<std::string, std::vector<const Violation*>> byKind;
    for (const Violation& violation : rules.Violations())
        byKind[violation.kind].push_back(&violation);
    int unknown = 0;
    for (const auto& kind : byKind) {
        const Violation& first = *kind.second.front();
        const char* known = Known(kind.first);
        if (!known)
            unknown += static_cast<int>(kind.second.size());
        std::printf("%s rule %d, %s: %zu violations%s%s\n  first: seed %llu, step %lld, at %.3f s: %s\n"
                    "  replay: ORVANTIC_SIMULATION_SEED=%llu %s\n",
                    known ? "known fault," : "VIOLATION of", first.rule, kind.first.c_str(),
                    kind.second.size(), known ? ": " : "", known ? known : "",
                    static_cast<unsigned long long>(first.seed), static_cast<long long>(first.step),
                    static_cast<double>(first.simulatedNs) / NsPerSecond, first.detail.c_str(),
                    static_cast<unsigned long long>(first.seed), argv[0]);
        // Every one where the seed is replayed; every one of a fault not known, with its seed.
        if (replay || !known)
            for (const Violation* violation : kind.second)
                std::printf(
                    "    seed %llu, step %lld, at %.3f s: %s\n",
                    static_cast<unsigned long long>(violation->seed), static_cast<long long>(violation->step),
                    static_cast<double>(violation->simulatedNs) / NsPerSecond, violation->detail.c_str());
    }
    std::printf("%s", rules.LearningReport().c_str());
    std::printf("known faults listed in %s: %zu\n", __FILE__, sizeof KnownFaults / sizeof KnownFaults[0]);
    // The violations of the faults still known are said beside it, not hidden in it.
    std::printf("simulated %.1f h of runs (%lld runs, %lld events, %lld dry runs, seeds %llu-%llu): %d "
                "violations, besides %zu of the known faults\n",
                static_cast<double>(simulatedNs) / 3600 / NsPerSecond, static_cast<long long>(runs),
                static_cast<long long>(steps), static_cast<long long>(dryRuns),
                static_cast<unsigned long long>(firstSeed), static_cast<unsigned long long>(seed), unknown,
                rules.Violations().size() - static_cast<std::size_t>(unknown));
    (void)argc;
    return unknown == 0 ? 0 : 1;
}
