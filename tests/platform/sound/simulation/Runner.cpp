/*
 * Carries the real ToneRun on a thread that goes on only when the world resumes it. Before it
 * parks, the thread leaves the moment to go on in resumeAtNs_; the world reads it through ResumeAt
 * and calls Resume then. The worker's calls go into the mailbox and, through Wake, may bring that
 * moment forward.
 */
#include "Runner.h"

#include "World.h"

namespace {

constexpr std::int64_t NsPerMs = 1000000;

} // namespace

Runner::Runner(World& world, int run) : world_(world), number_(run) {}

Runner::~Runner() = default;

void Runner::Start() {
    // A silent run has no thread: Finished holds at once, ResumeAt gives Never and Reach refuses
    // each tone.
    if (!sys::ToneRun::MayStart()) {
        silent_ = true;
        return;
    }
    resumeAtNs_ = world_.Now();
    thread_ = std::make_unique<LockStep>([this] { run_.Run(*this); });
    parked_ = true;
}

std::int64_t Runner::ResumeAt() const {
    if (!parked_ || Finished())
        return Never;
    return onServer_ ? world_.ServerAnswersAt() : resumeAtNs_;
}

void Runner::Resume() {
    parked_ = false;
    world_.Active(this);
    thread_->Resume();
    world_.Active(nullptr);
    parked_ = true;
}

void Runner::Block(std::int64_t ns, bool onServer) {
    // Set before parking, since the world reads these while the thread stands. With onServer_ set,
    // ResumeAt ignores `ns` and asks the world when the server answers.
    inCall_ = true;
    onServer_ = onServer;
    resumeAtNs_ = ns;
    thread_->Park();
    onServer_ = false;
    inCall_ = false;
}

void Runner::Wake(std::int64_t ns) {
    // Only a thread in Wait is woken, and only to an earlier moment. One in a device call, or held
    // up after waking, keeps its time and finds the flag at its next Wait.
    if (waiting_ && ns < resumeAtNs_)
        resumeAtNs_ = ns;
}

void Runner::Schedule(const sys::Tick& next) {
    if (mailbox_.Schedule(next)) {
        woken_ = true;
        Wake(world_.Now() + world_.WakeLatencyNs());
    }
}

bool Runner::Reach(const TimeOfDay& second, const sys::Tone& tone) {
    if (silent_ || !mailbox_.Reach(second, tone, world_.Now()))
        return false;
    woken_ = true;
    Wake(world_.Now() + world_.WakeLatencyNs());
    return true;
}

void Runner::End() {
    mailbox_.End();
    woken_ = true;
    Wake(world_.Now() + world_.WakeLatencyNs());
}

void Runner::ClockSet() {
    clockSet_ = true;
    Wake(world_.Now() + world_.WakeLatencyNs());
}

sys::Clocks Runner::Now() {
    sys::Clocks now;
    now.monotonicNs = world_.Now();
    now.realtimeNs = world_.Wall(now.monotonicNs);
    now.leapSecondAhead = world_.LeapSecondAhead();
    return now;
}

std::int64_t Runner::MonotonicNs() {
    return world_.Now();
}

// As poll does, in whole milliseconds, returning at once where a call or the clock's being set
// was signalled before; the thread may be held up on waking.
void Runner::Wait(std::int64_t ns) {
    if (!woken_ && !clockSet_) {
        waiting_ = true;
        // Rounded up to whole milliseconds: 1200000 ns waits 2 ms, plus the wake-up latency.
        resumeAtNs_ = world_.Now() + (ns + NsPerMs - 1) / NsPerMs * NsPerMs + world_.WakeLatencyNs();
        Sleep();
        waiting_ = false;
    }
    // clockSet_ stays set here: until ClockWasSet clears it, further waits return at once.
    woken_ = false;
    const std::int64_t heldUp = world_.HeldUpNs();
    if (heldUp > 0) {
        resumeAtNs_ = heldUpUntilNs_ = world_.Now() + heldUp;
        Sleep();
    }
}

// Until resumeAtNs_: where nothing else happens in the world before then, the thread goes on at
// once, as the world would resume it, without the hand-over.
void Runner::Sleep() {
    if (!world_.PassTo(resumeAtNs_))
        thread_->Park();
}

bool Runner::ClockWasSet(const sys::Clocks&) {
    const bool set = clockSet_;
    clockSet_ = false;
    return set;
}

std::size_t Runner::Take(sys::ToneMailbox::Call (&calls)[sys::ToneMailbox::MaxCalls], bool& ended) {
    ended = mailbox_.Ended();
    // Only the first Take that sees the end is noted, so later ones do not move the moment.
    if (ended && endTakenNs_ < 0) {
        endTakenNs_ = world_.Now();
        world_.NoteEndTaken(number_);
    }
    return mailbox_.Take(calls);
}

std::unique_ptr<sys::ToneDevice> Runner::Open(std::string& error) {
    return world_.OpenDevice(*this, error);
}

bool Runner::OpenFailed(const std::string&, bool) {
    return true;
}
