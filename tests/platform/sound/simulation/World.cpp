#include "World.h"

#include "Trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::int64_t NsPerMs = 1000000;
constexpr std::int64_t NsPerSecond = 1000000000;
constexpr std::int64_t Day = 86400;
// The year the worlds' clocks read: 2027, UTC.
constexpr std::int64_t YearStart = 1798761600;
// How long the runner's end waits for the service's thread, polling each millisecond.
constexpr std::int64_t EndWaitNs = 200 * NsPerMs;

const unsigned Rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

} // namespace

World::World(std::uint64_t seed, const std::vector<Zone>& zones, std::int64_t spanNs, Rules& rules)
    : seed_(seed), random_(seed), zones_(zones), zone_(&zones.front()), spanNs_(spanNs), rules_(rules) {
    ChooseMachine();
    ChooseStart();
}

World::~World() = default;

void World::ChooseMachine() {
    Card& card = card_;
    card.rate = random_.Pick(Rates);
    card.period =
        static_cast<long>(random_.Spread(std::max<std::int64_t>(8, card.rate / 2000), card.rate / 10));
    card.buffer =
        std::min<long>(card.period * static_cast<long>(random_.Between(2, 8)), static_cast<long>(card.rate));
    const long longest = static_cast<long>(card.rate / 25); // 40 ms
    card.step = random_.Chance(0.3)   ? 1
                : random_.Chance(0.4) ? std::min(card.period, longest)
                                      : static_cast<long>(random_.Spread(2, longest));
    const std::int64_t stepNs = static_cast<std::int64_t>(card.step) * NsPerSecond / card.rate;
    card.jitterNs =
        random_.Chance(0.5) ? 0 : random_.Between(0, std::min<std::int64_t>(3 * NsPerMs, 3 * stepNs));
    card.ppm = random_.Between(-300, 300);
    card.timed = random_.Chance(0.92);
    card.rewindable = random_.Chance(0.6);
    card.rewindSafety = static_cast<long>(random_.Between(0, card.period));
    card.startThreshold = random_.Chance(0.5)   ? 1
                          : random_.Chance(0.6) ? card.buffer
                                                : static_cast<long>(random_.Between(1, card.buffer));
    card.dryBreaks = random_.Chance(0.5);
    card.wallStamped = card.timed && random_.Chance(0.25);
    const bool stormy = random_.Chance(0.3);
    weather_.eventsPerHour = stormy ? 60 : 4;
    weather_.callHangs = random_.Chance(stormy ? 0.3 : 0.05) ? 2e-5 : 0;
    weather_.heldUp = random_.Chance(stormy ? 0.5 : 0.1) ? 1e-3 : 0;
    weather_.openHangs = stormy ? 0.03 : 0.002;
}

void World::ChooseStart() {
    zone_ =
        &zones_[static_cast<std::size_t>(random_.Between(0, static_cast<std::int64_t>(zones_.size()) - 1))];
    std::int64_t start = YearStart + random_.Between(0, 364 * Day);
    if (random_.Chance(0.35) && !zone_->Changes().empty()) {
        const auto& changes = zone_->Changes();
        start = changes[static_cast<std::size_t>(
                    random_.Between(0, static_cast<std::int64_t>(changes.size()) - 1))] +
                random_.Between(-90, 20);
    } else if (random_.Chance(0.08)) {
        const std::int64_t midnight = (start / Day + 1) * Day;
        start = midnight - random_.Between(5, 90);
        leapSecondNs_ = midnight * NsPerSecond;
    }
    startNs_ = now_ = 10000 * NsPerSecond;
    wall_ = WallClock(start * NsPerSecond + random_.Between(0, NsPerSecond - 1) - now_);
}

std::string World::Describe() const {
    char text[400];
    std::snprintf(
        text, sizeof text,
        "zone %s, start %lld UTC%s, card %u Hz buffer %ld period %ld step %ld jitter %lld ns, %+lld ppm, %s, "
        "%s (safety %ld), start threshold %ld, %s%s; %.0f events an hour",
        zone_->Name().c_str(), static_cast<long long>(wall_.At(startNs_) / NsPerSecond),
        leapSecondNs_ >= 0 ? " before a leap second" : "", card_.rate, card_.buffer, card_.period, card_.step,
        static_cast<long long>(card_.jitterNs), static_cast<long long>(card_.ppm),
        card_.timed ? "timed" : "untimed", card_.rewindable ? "rewinds" : "no rewind", card_.rewindSafety,
        card_.startThreshold, card_.dryBreaks ? "breaks when dry" : "waits when dry",
        card_.wallStamped ? ", stamped by the wall clock" : "", weather_.eventsPerHour);
    return text;
}

std::int64_t World::HeldUpNs() {
    return weather_.heldUp > 0 && random_.Chance(weather_.heldUp) ? random_.Spread(NsPerMs, 300 * NsPerMs)
                                                                  : 0;
}

const Zone* World::FormerZone(std::int64_t monotonicNs) const {
    return zoneChangedNs_ >= 0 && monotonicNs - zoneChangedNs_ < 2 * NsPerSecond ? formerZone_ : nullptr;
}

void World::NoteEndTaken(int run) {
    rules_.EndTaken(run, now_);
}

std::unique_ptr<sys::ToneDevice> World::OpenDevice(Runner& runner, std::string& error) {
    if (serverHungUntilNs_ > now_)
        runner.Block(Runner::Never, true);
    if (random_.Chance(weather_.openHangs)) {
        serverHungUntilNs_ =
            random_.Chance(0.5) ? now_ + random_.Spread(NsPerSecond, 60 * NsPerSecond) : Runner::Never;
        runner.Block(Runner::Never, true);
    } else {
        const std::int64_t takes = random_.Chance(0.6)   ? random_.Between(0, 20 * NsPerMs)
                                   : random_.Chance(0.6) ? random_.Spread(20 * NsPerMs, NsPerSecond)
                                                         : random_.Spread(NsPerSecond, 5 * NsPerSecond);
        if (takes > 0)
            runner.Block(now_ + takes, false);
    }
    Trace(now_, "run %d opens%s", runner.Run(), cardLostUntilNs_ > now_ ? " nothing" : "");
    if (cardLostUntilNs_ > now_) {
        error = "the model's card, which is gone";
        return nullptr;
    }
    return std::make_unique<ModelDevice>(*this, card_, ++deviceIds_);
}

void World::Enter() {
    if (!active_)
        return;
    if (serverHungUntilNs_ > now_)
        active_->Block(Runner::Never, true);
    else if (weather_.callHangs > 0 && random_.Chance(weather_.callHangs)) {
        const std::int64_t hangNs = random_.Spread(5 * NsPerMs, 3 * NsPerSecond);
        Trace(now_, "run %d: a device call hangs for %.3f s", active_->Run(), hangNs / 1e9);
        active_->Block(now_ + hangNs, false);
    }
}

void World::Heard(const HeardTone& tone) {
    Trace(now_, "device %d: tone %d heard at %.6f, %lld frames%s", tone.device, tone.tone,
          (tone.onsetNs - startNs_) / 1e9, static_cast<long long>(tone.lengthFrames),
          tone.whole ? "" : ", cut");
    rules_.Heard(*this, deviceRun_[tone.device], tone, *devices_[tone.device]);
}

void World::Disturbed() {
    rules_.Disturbed(now_);
}

void World::Opened(ModelDevice* device) {
    devices_[device->Id()] = device;
    deviceRun_[device->Id()] = active_ ? active_->Run() : -1;
}

void World::Closed(ModelDevice* device) {
    devices_.erase(device->Id());
}

void World::ClockSet(std::int64_t deltaNs) {
    wall_.Step(now_, deltaNs);
    rules_.ClockStepped(now_);
    if (runner_)
        runner_->ClockSet();
    for (auto& runner : leftBehind_)
        runner->ClockSet();
    if (worker_)
        worker_->ClockChanged();
}

void World::Happen() {
    const double meanNs = 3600.0 * NsPerSecond / weather_.eventsPerHour;
    nextEventNs_ = now_ + static_cast<std::int64_t>(-std::log(1 - random_.Fraction()) * meanNs) + 1;
    const int kind = static_cast<int>(random_.Between(0, 9));
    Trace(now_, "event %d", kind);
    const std::int64_t sign = random_.Chance(0.5) ? 1 : -1;
    switch (kind) {
    case 0:
        ClockSet(sign * random_.Spread(NsPerMs, 3 * 3600 * NsPerSecond));
        return;
    case 1: {
        // Slewed, the wall clock's seconds fall a little off where a tick placed a buffer ahead
        // expects them: judged only once it runs true again.
        const std::int64_t untilNs = now_ + random_.Spread(NsPerSecond, 60 * NsPerSecond);
        wall_.Slew(now_, sign * random_.Between(50, 500), untilNs);
        rules_.Disturbed(now_, untilNs);
        if (worker_)
            worker_->ClockChanged();
        return;
    }
    case 2:
        formerZone_ = zone_;
        zone_ = &zones_[static_cast<std::size_t>(
            random_.Between(0, static_cast<std::int64_t>(zones_.size()) - 1))];
        zone_->Use();
        zoneChangedNs_ = now_;
        rules_.ZoneChanged(now_);
        if (worker_)
            worker_->ClockChanged();
        return;
    case 3: // a suspend: the monotonic clock stood, the wall clock went on
        ClockSet(random_.Spread(5 * NsPerSecond, 2 * 3600 * NsPerSecond));
        if (random_.Chance(0.6)) {
            rules_.Disturbed(now_);
            for (auto& device : devices_)
                device.second->Break();
        }
        return;
    default:
        rules_.Disturbed(now_);
        break;
    }
    if (kind == 8) {
        const std::int64_t hangNs =
            random_.Chance(0.2) ? Runner::Never : random_.Spread(50 * NsPerMs, 10 * NsPerSecond);
        serverHungUntilNs_ = std::max(serverHungUntilNs_, now_ + std::min(hangNs, Runner::Never - now_));
        for (auto& device : devices_)
            device.second->Stand(serverHungUntilNs_ - now_);
        return;
    }
    for (auto& device : devices_) {
        ModelDevice& model = *device.second;
        if (kind == 4)
            model.Stand(random_.Spread(NsPerMs, 3 * NsPerSecond));
        else if (kind == 5)
            model.JumpOn(random_.Spread(5 * NsPerMs, 300 * NsPerMs));
        else if (kind == 6)
            model.Break();
        else if (kind == 7) {
            model.Lose();
            cardLostUntilNs_ = now_ + random_.Spread(NsPerSecond / 2, 20 * NsPerSecond);
        }
        // kind 9: nothing happens to the stream this time
    }
}

void World::StartRun() {
    ++runs_;
    const int run = static_cast<int>(runs_);
    runStartNs_ = now_;
    runner_ = std::make_unique<Runner>(*this, run);
    runner_->Start();
    Trace(now_, "run %d starts", run);
    const std::int64_t length = random_.Chance(0.15) ? random_.Spread(30 * NsPerMs, 1500 * NsPerMs)
                                                     : random_.Spread(2 * NsPerSecond, 90 * NsPerSecond);
    worker_ = std::make_unique<Worker>(*this, rules_, *runner_, now_ + length);
    endPostedNs_ = endPollNs_ = -1;
}

// The runner's end: End posted, then a wait of at most 200 ms for the thread to let the device go;
// a thread still inside a device call is left behind.
void World::EndWait() {
    const bool finished = runner_->Finished();
    if (!finished && now_ - endPostedNs_ < EndWaitNs) {
        endPollNs_ = now_ + NsPerMs;
        return;
    }
    endPollNs_ = -1;
    worker_.reset();
    const int run = runner_->Run();
    Trace(now_, "run %d ends%s", run, finished ? "" : ", its thread left behind");
    if (finished || !runner_->Tones().Leave())
        runner_.reset();
    else
        leftBehind_.push_back(std::move(runner_));
    leftBehind_.erase(
        std::remove_if(leftBehind_.begin(), leftBehind_.end(),
                       [](const std::unique_ptr<Runner>& runner) { return runner->Finished(); }),
        leftBehind_.end());
    rules_.EndReturned(*this, run, now_, static_cast<int>(leftBehind_.size()),
                       static_cast<int>(devices_.size()));
    simulatedNs_ += now_ - runStartNs_;
    nextRunNs_ = now_ + (random_.Chance(0.25) ? random_.Between(0, 50 * NsPerMs)
                                              : random_.Spread(50 * NsPerMs, 3 * NsPerSecond));
}

void World::ResumeRunners() {
    const auto resume = [&](Runner& runner) {
        for (int i = 0; i < 1000 && runner.ResumeAt() <= now_; ++i)
            runner.Resume();
    };
    if (runner_)
        resume(*runner_);
    for (auto& runner : leftBehind_)
        resume(*runner);
}

bool World::PassTo(std::int64_t ns) {
    ListenAll();
    rules_.Step(*this);
    if (ns >= NextNs())
        return false;
    now_ = ns;
    ++steps_;
    return true;
}

void World::ListenAll() {
    for (auto& device : devices_)
        device.second->Listen();
}

std::int64_t World::LeapAt() const {
    return leapSecondNs_ >= 0 ? wall_.When(leapSecondNs_, now_) : Runner::Never;
}

std::int64_t World::NextNs() const {
    std::int64_t next = std::min(LeapAt(), nextEventNs_);
    if (!runner_)
        next = std::min(next, nextRunNs_);
    if (worker_)
        next = std::min(next, worker_->NextNs());
    if (endPollNs_ >= 0)
        next = std::min(next, endPollNs_);
    if (runner_)
        next = std::min(next, runner_->ResumeAt());
    for (const auto& runner : leftBehind_)
        next = std::min(next, runner->ResumeAt());
    return std::max(next, now_);
}

void World::Simulate() {
    zone_->Use();
    tzset();
    TraceFrom(startNs_);
    rules_.Seed(seed_, startNs_);
    const std::int64_t endNs = startNs_ + spanNs_;
    nextRunNs_ = now_ + random_.Between(0, NsPerSecond);
    nextEventNs_ = now_ + random_.Spread(NsPerSecond, 3600 * NsPerSecond /
                                                          static_cast<std::int64_t>(weather_.eventsPerHour));
    while (runner_ || nextRunNs_ < endNs) {
        now_ = NextNs();
        ++steps_;
        if (LeapAt() <= now_) {
            leapSecondNs_ = -1; // the clock reads 23:59:59 again
            ClockSet(-NsPerSecond);
        }
        if (nextEventNs_ <= now_)
            Happen();
        if (!runner_ && nextRunNs_ <= now_)
            StartRun();
        if (worker_ && worker_->NextNs() <= now_)
            worker_->Step();
        if (worker_ && worker_->Exited() && endPostedNs_ < 0) {
            endPostedNs_ = now_;
            Trace(now_, "run %d: End", runner_->Run());
            runner_->End();
            rules_.EndPosted(runner_->Run(), now_);
            endPollNs_ = now_;
        }
        ResumeRunners();
        if (endPollNs_ >= 0 && endPollNs_ <= now_)
            EndWait();
        ListenAll();
        rules_.Step(*this);
    }
    rules_.Step(*this, true);
    Release();
}

// The world's end: the server answers again and the threads left behind finish, unjudged.
void World::Release() {
    serverHungUntilNs_ = 0;
    cardLostUntilNs_ = 0;
    weather_ = Weather{};
    for (int i = 0; i < 100000 && !leftBehind_.empty(); ++i) {
        std::int64_t next = Runner::Never;
        for (const auto& runner : leftBehind_)
            next = std::min(next, runner->ResumeAt());
        now_ = std::max(now_, next);
        ResumeRunners();
        leftBehind_.erase(
            std::remove_if(leftBehind_.begin(), leftBehind_.end(),
                           [](const std::unique_ptr<Runner>& runner) { return runner->Finished(); }),
            leftBehind_.end());
    }
    if (!leftBehind_.empty()) {
        std::fprintf(stdout, "seed %llu: a service thread did not end once its device answered\n",
                     static_cast<unsigned long long>(seed_));
        std::fflush(stdout);
        std::abort();
    }
}
