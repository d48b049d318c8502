#include "ToneRun.h"

#include "ToneService.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace sys {

namespace {

constexpr std::int64_t NsPerMs = 1000000;
// How long the tones the worker reached may go on sounding once a run ends.
constexpr std::int64_t MaxDrainNs = 150 * NsPerMs;
// A device call that has not returned, or a stream that has taken no frames, for this long: the
// device (its sound server) does not answer.
constexpr std::int64_t UnansweredNs = 1000 * NsPerMs;
// How long a stream may stay broken, its device refusing to start it again, before the device is
// opened anew; and how often one that is lost, or was not there at the run's start, is looked for.
constexpr std::int64_t ReopenNs = 1000 * NsPerMs;

const char* const Unanswered =
    "orvantic: the sound device does not answer (its sound server may be stopped); the tones are silent";
const char* const WentAway = "orvantic: the sound device went away; the tones are silent until it is back";
const char* const AnswersAgain = "orvantic: the sound device answers again; the tones sound";
const char* const IsThere = "orvantic: the sound device is there; the tones sound on it";

// Runs whose end left their thread inside a device call that has yet to return.
std::atomic<int> leftInACall{0};

void Apply(ToneService& service, const ToneMailbox::Call (&calls)[ToneMailbox::MaxCalls], std::size_t count,
           const Clocks& now) {
    for (std::size_t i = 0; i < count; ++i) {
        const ToneMailbox::Call& call = calls[i];
        if (call.kind == ToneMailbox::Call::Kind::Schedule)
            service.Schedule(call.tick);
        else if (call.kind == ToneMailbox::Call::Kind::Reach)
            service.Reach(call.tick.Second, call.tick.Tones[0], call.reachedNs, now);
        else
            service.PlayNow(call.tick.Tones[0], now);
    }
}

} // namespace

bool ToneRun::MayStart() {
    if (leftInACall == 0)
        return true;
    std::fprintf(stderr, "%s\n", Unanswered);
    return false;
}

void ToneRun::Tell(Said said, const char* line) {
    if (said_.exchange(said) != said)
        std::fprintf(stderr, "%s\n", line);
}

// Only while the run lasts: a thread left inside a call finds the run over when it returns.
void ToneRun::TellAnswered() {
    if (state_ != State::Running)
        return;
    const Said before = said_.exchange(Said::Nothing);
    if (before != Said::Nothing)
        std::fprintf(stderr, "%s\n", before == Said::Unanswered ? AnswersAgain : IsThere);
}

void ToneRun::TellIfUnanswered(std::int64_t monotonicNs) {
    const std::int64_t since = busySinceNs_.load();
    if (since != 0 && monotonicNs - since > UnansweredNs)
        Tell(Said::Unanswered, Unanswered);
}

bool ToneRun::Leave() {
    State running = State::Running;
    if (!state_.compare_exchange_strong(running, State::Left))
        return false;
    ++leftInACall;
    Tell(Said::Unanswered, Unanswered);
    return true;
}

void ToneRun::Run(System& system) {
    std::unique_ptr<ToneDevice> device;
    std::optional<ToneService> service; // on the device, and let go before it
    const auto open = [&] {
        busySinceNs_ = system.MonotonicNs();
        std::string error;
        device = system.Open(error);
        busySinceNs_ = 0;
        if (device) {
            service.emplace(*device);
            system.Opened();
        }
        return error;
    };
    const auto close = [&] {
        busySinceNs_ = system.MonotonicNs();
        service.reset();
        device.reset();
        busySinceNs_ = 0;
    };
    const auto finish = [&] {
        if (state_.exchange(State::Finished) == State::Left)
            --leftInACall;
    };
    const std::string error = open();
    if (!service && !system.OpenFailed(error, said_.exchange(Said::Gone) != Said::Gone)) {
        finish();
        return;
    }
    std::int64_t waitNs = 0;
    std::int64_t endByNs = -1;
    std::int64_t openAtNs = system.MonotonicNs() + ReopenNs;
    for (;;) {
        system.Wait(waitNs);
        ToneMailbox::Call calls[ToneMailbox::MaxCalls];
        bool ended = false;
        const std::size_t taken = system.Take(calls, ended);
        const Clocks now = system.Now();
        const bool clockSet = system.ClockWasSet(now);
        if (service) {
            busySinceNs_ = now.monotonicNs;
            if (clockSet)
                service->ClockSet(now);
            Apply(*service, calls, taken, now);
            if (ended && endByNs < 0) {
                const std::int64_t soundingNs = service->End(now);
                if (soundingNs < 0)
                    break; // something not reached would sound: the device goes at once
                endByNs = now.monotonicNs + std::min(soundingNs, MaxDrainNs);
            }
            waitNs = service->Feed(now);
            busySinceNs_ = 0;
            if (endByNs >= 0) {
                const std::int64_t leftNs = endByNs - system.MonotonicNs();
                if (leftNs <= 0)
                    break;
                waitNs = std::min(waitNs, leftNs);
                continue;
            }
            const std::int64_t lostSinceNs = service->LostSinceNs();
            if (lostSinceNs == 0) {
                if (now.monotonicNs - service->TakenNs() > UnansweredNs)
                    Tell(Said::Unanswered, Unanswered);
                else
                    TellAnswered();
                continue;
            }
            if (now.monotonicNs - lostSinceNs < ReopenNs)
                continue;
            Tell(Said::Gone, WentAway);
            close();
            openAtNs = now.monotonicNs;
        } else if (ended) {
            break;
        }
        // Without a device the worker's calls lapse (their tones silent, their length kept), and one
        // is looked for once a second: the sound comes back within a tick or two of the card.
        if (now.monotonicNs < openAtNs) {
            waitNs = openAtNs - now.monotonicNs;
            continue;
        }
        open();
        openAtNs = now.monotonicNs + ReopenNs;
        waitNs = service ? 0 : ReopenNs;
    }
    close();
    finish();
}

} // namespace sys
