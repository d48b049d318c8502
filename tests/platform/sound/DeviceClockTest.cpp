#include "DeviceClock.h"
#include "LocalSecond.h"
#include "ToneService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t Ms = 1000000;
constexpr std::int64_t Second = 1000 * Ms;
// How far ahead the service places a tick: about its buffer.
constexpr std::int64_t PlacedAheadNs = 250 * Ms;

// A device as users' devices really report their position: it plays at its own rate (a part in
// some thousands off what it says), and the position it reports moves in steps (a period, a
// timer's tick), each step some jitter after the frame was played. Its statuses are stamped at the
// call, or, as Wine's WASAPI does, with the time a position was first seen.
struct Model {
    const char* name;
    unsigned rate = 48000;
    double partsOff = 0;        // the true rate is rate * (1 + partsOff)
    double stepMs = 0;          // 0: the position moves by a frame
    double jitterMs = 0;        // each step comes up to this much late
    double pollMs = 5;          // the service's statuses come about this often
    bool firstSeen = false;     // stamped when the position was first seen
    double learntBySeconds = 1; // from then on every placed tone within withinMs of its second
    double withinMs = 0.2;
    bool evenJitter = false; // each step's lateness anywhere up to the jitter, as likely as any other
};

class ModelDevice final : public sys::ToneDevice {
  public:
    explicit ModelDevice(const Model& model)
        : model_(model), period_(model.stepMs > 0 ? static_cast<long>(StepFrames()) : 960) {}

    std::int64_t nowNs = 0;
    std::int64_t startNs = 0; // when frame 0 sounded (negative times: a stall or a move)
    bool rewindable = false;
    // Frames handed over play even after Restart, as through Wine's driver, which passed them on.
    bool playsHandedFrames = false;
    std::int64_t staleStampNs = 0; // taken off the next status's stamp alone
    std::int64_t jumpyUntilNs = 0; // till then its positions jump about every 150 ms, as Wine's first do
    // A sound server stopped for a while: the stream plays nothing and its position stands.
    std::int64_t freezeFromNs = 0;
    std::int64_t freezeNs = 0;
    int restarts = 0;

    double TrueRate() const { return model_.rate * (1 + model_.partsOff); }
    // The frame that sounds at that moment, by the device's own clock.
    double Truth(std::int64_t ns) const {
        const std::int64_t from = std::max(startNs, freezeFromNs);
        const std::int64_t frozen =
            std::clamp<std::int64_t>(ns - from, 0, std::max<std::int64_t>(0, freezeFromNs + freezeNs - from));
        return static_cast<double>(ns - startNs - frozen) * TrueRate() / Second;
    }
    std::int64_t TruthNs(double frame) const {
        std::int64_t ns = startNs + static_cast<std::int64_t>(std::llround(frame * Second / TrueRate()));
        const std::int64_t from = std::max(startNs, freezeFromNs);
        if (ns > from)
            ns += std::max<std::int64_t>(0, freezeFromNs + freezeNs - from);
        return ns;
    }

    // The position as reported at that moment: the last step taken.
    std::int64_t Position(std::int64_t ns) {
        const std::int64_t played = static_cast<std::int64_t>(std::floor(Truth(ns)));
        const std::int64_t step = StepFrames();
        std::int64_t k = played / step;
        while (k > 0 && TruthNs(static_cast<double>(k * step)) + Jitter(k) > ns)
            --k;
        return k * step;
    }

    sys::DeviceStatus StatusAt(std::int64_t ns, std::int64_t written) {
        std::int64_t position = std::max<std::int64_t>(0, Position(ns));
        if (ns < jumpyUntilNs)
            position += Hash(static_cast<std::uint64_t>(ns / (150 * Ms))) % 6000 - 3000;
        if (position != seenPosition_ || !model_.firstSeen) {
            seenPosition_ = position;
            seenNs_ = ns;
        }
        sys::DeviceStatus status;
        status.timed = true;
        status.delay = static_cast<long>(written - position);
        status.stampNs = seenNs_ - staleStampNs;
        staleStampNs = 0;
        status.writable = static_cast<long>(buffer_ - (written - static_cast<std::int64_t>(Truth(ns))));
        return status;
    }

    unsigned Rate() const override { return model_.rate; }
    long BufferFrames() const override { return buffer_; }
    long PeriodFrames() const override { return period_; }
    sys::DeviceStatus Status() override { return StatusAt(nowNs, written_); }
    long Write(const std::int16_t* frames, long count) override {
        if (!running_) {
            running_ = true;
            startNs = nowNs;
            written_ = 0;
        }
        const long taken = std::min<long>(count, static_cast<long>(buffer_ - (written_ - Truth(nowNs))));
        for (long i = 0; i < taken; ++i) {
            if (frames[i] != 0 && quiet_ >= 48)
                onsets_.push_back(written_ + i);
            quiet_ = frames[i] == 0 ? quiet_ + 1 : 0;
        }
        written_ += std::max(0L, taken);
        return taken;
    }
    long Rewind(long frames) override {
        if (!rewindable)
            return 0;
        const long back = std::min<long>(frames, static_cast<long>(written_ - std::ceil(Truth(nowNs))));
        written_ -= back;
        onsets_.erase(
            std::remove_if(onsets_.begin(), onsets_.end(), [&](std::int64_t f) { return f >= written_; }),
            onsets_.end());
        return back;
    }
    bool Restart() override {
        ++restarts;
        Drop(playsHandedFrames ? written_ : static_cast<std::int64_t>(Truth(nowNs)));
        running_ = false;
        seenPosition_ = -1;
        return true;
    }
    // Where each tone began to sound, on the monotonic clock.
    std::vector<std::int64_t> Heard() {
        Drop(written_);
        return heardNs_;
    }

  private:
    std::int64_t StepFrames() const {
        return std::max<std::int64_t>(1, std::llround(model_.stepMs * model_.rate / 1000));
    }
    // Each step's own lateness, the same whenever it is asked for: most steps come a little late,
    // a few by up to the jitter (as an interrupt's or a timer's latency).
    static std::int64_t Hash(std::uint64_t x) {
        x *= 0x9e3779b97f4a7c15ull;
        x ^= x >> 31;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 29;
        return static_cast<std::int64_t>(x >> 2);
    }
    std::int64_t Jitter(std::int64_t k) const {
        const double u = static_cast<double>(Hash(static_cast<std::uint64_t>(k)) % 1000000) / 1e6;
        return static_cast<std::int64_t>((model_.evenJitter ? u : u * u) * model_.jitterMs * Ms);
    }
    void Drop(std::int64_t played) {
        for (std::int64_t frame : onsets_)
            if (frame < played)
                heardNs_.push_back(TruthNs(static_cast<double>(frame)));
        onsets_.clear();
        written_ = 0;
    }

    const Model model_;
    const long buffer_ = 12000; // a quarter of a second
    const long period_;         // the step, where the position moves in whole periods
    bool running_ = false;
    std::int64_t written_ = 0;
    long quiet_ = 48;
    std::vector<std::int64_t> onsets_;
    std::vector<std::int64_t> heardNs_;
    std::int64_t seenPosition_ = -1;
    std::int64_t seenNs_ = 0;
};

const Model models[] = {
    {"a card whose position moves by the frame", 48000, 0, 0, 0, 5, false, 0.3},
    {"a sound server's stream, 0.2 % fast while it follows its card", 48000, 0.002, 0, 0, 5, false, 1.5},
    {"the same 0.2 % slow, at 44.1 kHz", 44100, -0.002, 0, 0, 5, false, 1.5},
    {"a timer's tick of 4 ms with 0.5 ms of jitter", 48000, 0.0005, 4, 0.5, 5, false, 3},
    {"periods of 10 ms, stamped when first seen (Wine)", 48000, -0.0003, 10, 1, 5, true, 3},
    // A report lags under 0.2 ms only where both the status came right after the step and the
    // step came nearly on time: with steps this long, a few in a window of them at most.
    {"1024-frame steps with 2 ms of jitter", 48000, 0, 1024.0 / 48, 2, 5, false, 16, 0.4},
    {"20 ms steps with 1 ms of jitter", 48000, 0.001, 20, 1, 10, false, 16, 0.6},
    {"40 ms steps with 2 ms of jitter", 48000, -0.001, 40, 2, 10, false, 16, 1.4},
    // Steps as likely to come late by any amount up to the jitter: few reports lag little, and by 3 s
    // the line is only as near as those few (no line through the reports does better at 3 s).
    {"1.9 ms steps at 16 kHz, each up to 1.2 ms late", 16000, 0.000143, 31.0 / 16, 1.244, 5, false, 3, 0.3,
     true},
    {"a position by the frame, up to 3 ms late", 48000, -0.0003, 0, 3, 5, false, 3, 0.2, true},
    {"8 ms steps, each up to 3 ms late", 48000, 0.0003, 8, 3, 5, false, 3, 0.9, true},
};

// The moments of the service's statuses: about every poll, never in step with the device.
template <class Each> void Poll(const Model& model, std::int64_t untilNs, Each each) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    for (std::int64_t ns = 0; ns < untilNs;
         ns += static_cast<std::int64_t>(model.pollMs * spread(random) * Ms))
        each(ns);
}

class DeviceModels : public testing::TestWithParam<Model> {};

// Fed a device's statuses, the clock puts a tone placed a quarter of a second ahead within 0.2 ms
// of where the device really plays it once learnt (or as near as the model's steps let it), never
// further out than a step before, and never takes the device's steps for a moved stream. Each
// model says how long it took to be learnt.
TEST_P(DeviceModels, LearnsWhereTheStreamStands) {
    const Model& model = GetParam();
    ModelDevice device(model);
    sys::DeviceClock clock(model.rate, device.PeriodFrames());
    const double frameMs = 1000.0 / model.rate;
    double learntAt = 0;
    double worstBefore = 0;
    double worstAfter = 0;
    int moves = 0;
    Poll(model, 30 * Second, [&](std::int64_t ns) {
        const std::int64_t written = static_cast<std::int64_t>(device.Truth(ns)) + 6000;
        if (clock.Observe(device.StatusAt(ns, written), written) == sys::DeviceClock::Observed::Moved)
            ++moves;
        if (!clock.Trusted(ns))
            return;
        const std::int64_t at = ns + PlacedAheadNs;
        const double errorMs = (device.Truth(at) - static_cast<double>(clock.FrameAt(at))) * frameMs;
        if (std::abs(errorMs) > 0.2)
            learntAt = static_cast<double>(ns) / Second;
        double& worst = static_cast<double>(ns) / Second >= model.learntBySeconds ? worstAfter : worstBefore;
        worst = std::max(worst, std::abs(errorMs));
    });
    std::printf("%-62s learnt to 0.2 ms after %5.2f s of 30 s; worst after %4.1f s: %.3f ms\n", model.name,
                learntAt, model.learntBySeconds, worstAfter);
    EXPECT_LE(worstBefore, model.stepMs + model.jitterMs + std::abs(model.partsOff) * 700 + 0.2)
        << model.name;
    EXPECT_LE(worstAfter, model.withinMs) << model.name;
    EXPECT_EQ(moves, 0) << model.name;
}

INSTANTIATE_TEST_SUITE_P(Models, DeviceModels, testing::ValuesIn(models),
                         [](const testing::TestParamInfo<Model>& info) {
                             return std::to_string(info.index);
                         });

// Statuses taken at the waits the clock asks for, as the service's runner takes them (a poll in
// whole milliseconds, woken a little late), on devices whose steps are near a multiple of that
// wait: a steady pace would put every status at the same few points of the step, their lag alike
// for as long as the two keep time, and those that lag less than any before taken for a moved
// stream. No move is told, and the line comes as near as the steps let it.
struct InStepCase {
    const char* name;
    Model model;
    long period; // the device's period, in frames: it is waited for half of one at most
    double withinMs;
    double playedMs = 0; // how far it had played by the first status
};

const InStepCase inStepCases[] = {
    {"16 kHz, periods of 351 frames, its steps, up to 2.9 ms late",
     {"", 16000, 0.00024, 351.0 / 16, 2.9, 0, false, 10, 0, true},
     351,
     3.2},
    {"16 kHz, 40 ms steps on time, periods of 1588 frames",
     {"", 16000, 0.000028, 40, 0, 0, false, 10, 0, true},
     1588,
     4.2},
    // Each status a little quicker than the last step: each lags less than the one before, and lies
    // above the line through those before it, till they slip by a whole step, half a second on.
    {"96 kHz, 974-frame steps on time, waits a little shorter, the first status late in its step",
     {"", 96000, -0.000026, 974.0 / 96, 0, 0, false, 3, 0, true},
     1891,
     1.2,
     10.1},
    // Waits of 13 to 24 ms: none reaches a golden share (24.7 ms) on from the last status.
    {"88.2 kHz, 40 ms steps on time, periods of 4347 frames",
     {"", 88200, -0.000025, 40, 0, 0, false, 10, 0, true},
     4347,
     1.0},
    {"10 ms steps up to 0.5 ms late, periods of 10 ms",
     {"", 48000, -0.0001, 10, 0.5, 0, false, 10, 0, true},
     480,
     1.2},
};

class StatusesInStep : public testing::TestWithParam<InStepCase> {};

TEST_P(StatusesInStep, NoMoveToldAndLearnt) {
    const InStepCase& c = GetParam();
    ModelDevice device(c.model);
    device.startNs = -static_cast<std::int64_t>(c.playedMs * Ms);
    sys::DeviceClock clock(c.model.rate, c.period);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> woken(20000, 30000);
    double worstMs = 0;
    int moves = 0;
    for (std::int64_t ns = 0; ns < 60 * Second;) {
        const std::int64_t written = static_cast<std::int64_t>(device.Truth(ns)) + 6000;
        if (clock.Observe(device.StatusAt(ns, written), written) == sys::DeviceClock::Observed::Moved)
            ++moves;
        const std::int64_t at = ns + PlacedAheadNs;
        if (ns >= c.model.learntBySeconds * Second && clock.Trusted(ns))
            worstMs = std::max(worstMs, std::abs(device.Truth(at) - static_cast<double>(clock.FrameAt(at))) *
                                            1000.0 / c.model.rate);
        const std::int64_t waitNs = clock.WaitNs(ns, clock.Nanoseconds(c.period) / 2);
        ns += (waitNs + Ms - 1) / Ms * Ms + woken(random);
    }
    EXPECT_EQ(moves, 0) << c.name;
    EXPECT_LE(worstMs, c.withinMs) << c.name;
}

INSTANTIATE_TEST_SUITE_P(InStep, StatusesInStep, testing::ValuesIn(inStepCases),
                         [](const testing::TestParamInfo<InStepCase>& info) {
                             return std::to_string(info.index);
                         });

// A status stamped a second early (a PulseAudio report taken across a forward clock step, say) is
// no better for being older: it is not believed, and the tones stay where they were.
TEST(DeviceClock, StatusStampedBeforeItsTimeNotBelieved) {
    const Model& model = models[0];
    ModelDevice device(model);
    sys::DeviceClock clock(model.rate, device.PeriodFrames());
    double worstMs = 0;
    int moves = 0;
    bool stale = false;
    Poll(model, 8 * Second, [&](std::int64_t ns) {
        if (ns > 5 * Second && !stale) {
            device.staleStampNs = Second;
            stale = true;
        }
        const std::int64_t written = static_cast<std::int64_t>(device.Truth(ns)) + 6000;
        if (clock.Observe(device.StatusAt(ns, written), written) == sys::DeviceClock::Observed::Moved)
            ++moves;
        const std::int64_t at = ns + PlacedAheadNs;
        if (ns > Second)
            worstMs = std::max(worstMs, std::abs(device.Truth(at) - static_cast<double>(clock.FrameAt(at))) *
                                            1000.0 / model.rate);
    });
    EXPECT_LE(worstMs, 0.2);
    EXPECT_EQ(moves, 0);
}

// A stream that really moved, either way, is told as such, and learnt anew where it now stands,
// on a card and on a device whose position steps by 20 ms; on the new line nothing is scheduled
// till it rests on statuses of several steps (one status may lag by anything up to a step).
TEST(DeviceClock, MovedStreamToldAndLearntAgain) {
    for (const Model& model : {models[0], models[6]}) {
        for (const double shiftMs : {-30.0, 30.0, -250.0, 120.0}) {
            ModelDevice device(model);
            sys::DeviceClock clock(model.rate, device.PeriodFrames());
            int moves = 0;
            double errorMs = 0;
            double worstTrustedMs = 0;
            bool moved = false;
            Poll(model, 40 * Second, [&](std::int64_t ns) {
                if (ns >= 20 * Second && !moved) {
                    device.startNs -= static_cast<std::int64_t>(shiftMs * Ms);
                    moved = true;
                }
                const std::int64_t written = static_cast<std::int64_t>(device.Truth(ns)) + 6000;
                if (clock.Observe(device.StatusAt(ns, written), written) == sys::DeviceClock::Observed::Moved)
                    ++moves;
                const std::int64_t at = ns + PlacedAheadNs;
                errorMs = (device.Truth(at) - static_cast<double>(clock.FrameAt(at))) * 1000.0 / model.rate;
                if (moves > 0 && clock.Trusted(ns))
                    worstTrustedMs = std::max(worstTrustedMs, std::abs(errorMs));
            });
            EXPECT_EQ(moves, 1) << model.name << ", moved by " << shiftMs << " ms";
            EXPECT_LE(std::abs(errorMs), model.withinMs) << model.name << ", moved by " << shiftMs << " ms";
            EXPECT_LE(worstTrustedMs, model.stepMs / 4 + 0.3)
                << model.name << ", moved by " << shiftMs << " ms";
        }
    }
}

// A stream that stands for good while its statuses go on (a sound server held up, whose last
// position its library keeps reporting) is told as one that lost time, soon: each status further
// back than the last, by no more than the device's steps at a time, is no step of the device's.
TEST(DeviceClock, StreamThatStandsToldSoon) {
    Model often = models[0];
    often.pollMs = 2; // a device of short periods, fed every few milliseconds
    for (const Model& model : {models[0], models[6], often}) {
        ModelDevice device(model);
        device.freezeFromNs = 10 * Second;
        device.freezeNs = 100 * Second;
        sys::DeviceClock clock(model.rate, device.PeriodFrames());
        std::int64_t movedNs = -1;
        Poll(model, 12 * Second, [&](std::int64_t ns) {
            const std::int64_t written = static_cast<std::int64_t>(device.Truth(ns)) + 6000;
            if (clock.Observe(device.StatusAt(ns, written), written) == sys::DeviceClock::Observed::Moved &&
                movedNs < 0)
                movedNs = ns;
        });
        EXPECT_GE(movedNs, device.freezeFromNs) << model.name;
        EXPECT_LE(movedNs, device.freezeFromNs + Second / 2) << model.name << ": told within half a second";
    }
}

// A stream whose server stood for a while (it ran dry and waited, say) is learnt anew where it
// stands once it plays again: the statuses taken while it still stood, each further back than the
// last, are no part of the new line, nor, where it stood for a few milliseconds only, those from
// before.
TEST(DeviceClock, StreamThatStoodLearntAgainOnceItPlays) {
    // However long it stood, whatever the last status of it that was taken for a move.
    for (double standMs = 2; standMs < 400; standMs += 7) {
        const Model& model = models[0];
        ModelDevice device(model);
        device.freezeFromNs = 10 * Second;
        device.freezeNs = static_cast<std::int64_t>(standMs * Ms);
        sys::DeviceClock clock(model.rate, device.PeriodFrames());
        double worstMs = 0;
        Poll(model, 30 * Second, [&](std::int64_t ns) {
            const std::int64_t written = static_cast<std::int64_t>(device.Truth(ns)) + 6000;
            clock.Observe(device.StatusAt(ns, written), written);
            const std::int64_t at = ns + PlacedAheadNs;
            if (ns >= device.freezeFromNs + device.freezeNs + 3 * Second && clock.Trusted(ns))
                worstMs =
                    std::max(worstMs, std::abs(device.Truth(at) - static_cast<double>(clock.FrameAt(at))) *
                                          1000.0 / model.rate);
        });
        EXPECT_LE(worstMs, 0.2) << "a stream that stood for " << standMs << " ms";
    }
}

// The whole service on such devices, fed as its runner feeds it and told each tick half a second
// ahead: no tick heard twice, and from the tick by which the device's clock is learnt every one
// heard at its second (as near as the device's steps let it be learnt).
struct ServiceCase {
    const char* name;
    Model model;
    void (*setUp)(ModelDevice&);
    int seconds;
    int firstOnTime; // from this tick on, every one within withinMs of its second
    double withinMs;
    int restarts;
};

const ServiceCase serviceCases[] = {
    {"1024-frame steps with 2 ms of jitter, a device that rewinds", models[5],
     [](ModelDevice& device) { device.rewindable = true; }, 200, 17, 1.0, 0},
    {"20 ms steps with 1 ms of jitter, a device that rewinds", models[6],
     [](ModelDevice& device) { device.rewindable = true; }, 200, 17, 0.6, 0},
    {"Wine: a server frozen for 200 ms just before a tick, the frames handed over played anyway; kept a few "
     "periods ahead, the stream holds no tick to throw away, and is learnt again where it stands",
     models[4],
     [](ModelDevice& device) {
         device.playsHandedFrames = true;
         device.freezeFromNs = 10 * Second + 700 * Ms;
         device.freezeNs = 200 * Ms;
     },
     20, 15, 0.2, 0},
    {"Wine: a process's first positions jump about for 1.6 s", models[4],
     [](ModelDevice& device) {
         device.playsHandedFrames = true;
         device.jumpyUntilNs = 1600 * Ms;
     },
     20, 7, 0.3, 0},
};

class ServiceOnModels : public testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceOnModels, EveryTickOnceAtItsSecond) {
    const ServiceCase& c = GetParam();
    setenv("TZ", "UTC", 1);
    tzset();
    ModelDevice device(c.model);
    if (c.setUp)
        c.setUp(device);
    sys::ToneService service(device);
    const sys::Tone tone{1000, 60};
    constexpr std::int64_t WallOffsetNs = 1700000000 * Second; // the monotonic clock starts at 0
    const auto now = [&] {
        sys::Clocks clocks;
        clocks.monotonicNs = device.nowNs;
        clocks.realtimeNs = device.nowNs + WallOffsetNs;
        return clocks;
    };
    const auto tick = [&](int second) {
        return sys::Tick{sys::LocalSecond(WallOffsetNs / Second + second), {tone}, 1};
    };
    // The service's thread wakes up to a millisecond after it asked to.
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int64_t> late(0, 10);
    std::int64_t feedNs = 0;
    for (std::int64_t ns = 0; ns <= (c.seconds + 1) * Second; ns += Ms / 10) {
        device.nowNs = ns;
        const std::int64_t into = ns % Second;
        const int second = static_cast<int>(ns / Second);
        if (into == 500 * Ms && second < c.seconds)
            service.Schedule(tick(second + 1));
        if (into == Ms / 10 && second >= 1 && second <= c.seconds)
            service.Reach(tick(second).Second, tone, ns, now());
        if (ns >= feedNs)
            feedNs = ns + service.Feed(now()) + late(random) * Ms / 10;
    }
    std::vector<int> times(static_cast<std::size_t>(c.seconds + 1), 0);
    int off = 0;
    double earliestMs = 0;
    double latestMs = 0;
    for (std::int64_t ns : device.Heard()) {
        const int second = static_cast<int>((ns + Second / 2) / Second);
        ASSERT_GE(second, 1) << c.name << ": heard at " << ns / Ms << " ms";
        ASSERT_LE(second, c.seconds) << c.name << ": heard at " << ns / Ms << " ms";
        ++times[second];
        const double fromMs = static_cast<double>(ns - second * Second) / Ms;
        if (second >= c.firstOnTime && std::abs(fromMs) > c.withinMs) {
            ++off;
            earliestMs = std::min(earliestMs, fromMs);
            latestMs = std::max(latestMs, fromMs);
        }
    }
    int twice = 0;
    int never = 0;
    for (int second = 1; second <= c.seconds; ++second) {
        twice += times[second] > 1;
        // Before, a tick left to its edge behind a buffer that cannot be taken back stays silent.
        never += second >= c.firstOnTime && times[second] == 0;
    }
    EXPECT_EQ(twice, 0) << c.name << ": ticks heard more than once";
    EXPECT_EQ(never, 0) << c.name << ": ticks from " << c.firstOnTime << " on never heard";
    EXPECT_EQ(off, 0) << c.name << ": ticks from " << c.firstOnTime << " on further than " << c.withinMs
                      << " ms from their second, " << earliestMs << " to " << latestMs << " ms";
    EXPECT_EQ(device.restarts, c.restarts) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceOnModels, testing::ValuesIn(serviceCases),
                         [](const testing::TestParamInfo<ServiceCase>& info) {
                             return std::to_string(info.index);
                         });

} // namespace
