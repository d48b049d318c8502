#include "TonePlacement.h"
#include "FakeToneDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t Ms = 1000000;
// The wall clock at the start of each run: 22:13:20 UTC; second n of a case is n seconds later.
constexpr std::int64_t StartSecond = 1700000000;

const sys::Tone Second{1000, 60};
const sys::Tone Minute{1500, 120};
const sys::Tone Ten{1200, 60};

TimeOfDay Label(int second) {
    const time_t t = StartSecond + second;
    tm local{};
    gmtime_r(&t, &local);
    return {static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
            static_cast<std::uint16_t>(local.tm_sec), 0};
}

sys::Tick TickAt(int second, std::vector<sys::Tone> tones) {
    sys::Tick tick{Label(second), {}, 0};
    for (const sys::Tone& tone : tones)
        tick.Tones[tick.Count++] = tone;
    return tick;
}

// One run of the tone service against the fake device: the service's thread feeds the placement
// when it asks to be called again, and the worker's calls come at moments of the wall clock.
class ServiceRun {
  public:
    explicit ServiceRun(std::function<void(sys::ToneDevice::Handle&)> setUp) {
        device_.nowNs = 5000 * Ms;
        offsets_.push_back({0, StartSecond * 1000 * Ms - device_.nowNs});
        if (setUp)
            setUp(device_);
    }

    sys::Clocks Now() const { return {device_.nowNs + offsets_.back().second, device_.nowNs}; }
    // The wall clock, in milliseconds from the start of second 0.
    double WallMs() const { return static_cast<double>(Now().realtimeNs - StartSecond * 1000 * Ms) / Ms; }

    // Time passes until the wall clock reads `ms`; the service is fed on its schedule unless held up.
    void Until(double ms) {
        while (WallMs() < ms) {
            device_.nowNs += Ms / 10;
            if (!heldUp_ && device_.nowNs >= nextFeedNs_)
                nextFeedNs_ = device_.nowNs + placement_.Feed(Now());
        }
    }
    void HoldUp(bool held) { heldUp_ = held; }
    // The device plays nothing for a while, as a sound server's stream does when its graph is held up.
    void Stall(double ms) { device_.startNs += static_cast<std::int64_t>(ms * Ms); }
    // The device's next status alone says the stream is further back than it is.
    void WrongDelay(double ms) { device_.wrongDelayOnce = static_cast<long>(ms * device_.rate / 1000); }
    void Expect(const sys::Tick& tick) { placement_.Expect(tick); }
    // The wall clock is set by `ms`, and the service hears of it.
    void Step(double ms) {
        offsets_.push_back({device_.nowNs, offsets_.back().second + static_cast<std::int64_t>(ms * Ms)});
        placement_.ClockStepped(Now());
    }
    // The worker at its edge: each tone placed, or played now, and waited out.
    void Tick(const sys::Tick& tick) {
        for (unsigned i = 0; i < tick.Count; ++i) {
            const bool placed = placement_.Placed(tick.Second, tick.Tones[i]);
            placed_.push_back(placed);
            if (!placed)
                placement_.PlayNow(tick.Tones[i], Now());
            Until(WallMs() + tick.Tones[i].Ms);
        }
    }

    // Where each tone began to sound on the wall clock as it read then, in tenths of a millisecond.
    std::vector<int> Heard() const {
        std::vector<int> heard;
        for (std::int64_t ns : device_.Onsets()) {
            std::int64_t offset = offsets_.front().second;
            for (const auto& change : offsets_)
                if (change.first <= ns)
                    offset = change.second;
            heard.push_back(static_cast<int>((ns + offset - StartSecond * 1000 * Ms + Ms / 20) / (Ms / 10)));
        }
        return heard;
    }
    const std::vector<bool>& Placed() const { return placed_; }

  private:
    sys::ToneDevice::Handle device_;
    sys::ToneDevice tones_{&device_};
    sys::TonePlacement placement_{tones_};
    std::vector<std::pair<std::int64_t, std::int64_t>> offsets_; // from a monotonic time on: wall - monotonic
    std::int64_t nextFeedNs_ = 0;
    bool heldUp_ = false;
    std::vector<bool> placed_;
};

struct Case {
    const char* name;
    std::function<void(sys::ToneDevice::Handle&)> device;
    std::function<void(ServiceRun&)> script;
    // Where each sound began, in tenths of a millisecond of the wall clock from second 0: tones back
    // to back are one sound.
    std::vector<int> heard;
    std::vector<bool> placed;
};

const Case cases[] = {
    {"first tick of a run, told half a second ahead: heard at its second",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"told 10 ms ahead, when the frames of its second were written already: played at the edge, a "
     "period behind what sounds",
     nullptr,
     [](ServiceRun& run) {
         run.Until(990);
         run.Expect(TickAt(1, {Second}));
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10101},
     {false}},
    {"minute, then second 0: the three tones as one sound from the second, none again at its edge",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Minute, Second, Ten}));
         run.Until(1000.05);
         run.Tick(TickAt(1, {Minute}));
         run.Tick(TickAt(1, {Second, Ten}));
     },
     {10000},
     {true, true, true}},
    {"a ten-second tick after a plain one: each at its own second",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
         run.Expect(TickAt(2, {Second, Ten}));
         run.Until(2000.05);
         run.Tick(TickAt(2, {Second, Ten}));
     },
     {10000, 20000},
     {true, true, true}},
    {"clock set back 300 ms once the tone is in the buffer: taken back, heard when the clock reaches "
     "the second",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(980);
         run.Step(-300);
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"the same on a device that gives nothing back: its buffer thrown away",
     [](sys::ToneDevice::Handle& device) { device.rewindable = false; },
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(980);
         run.Step(-300);
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"clock set forward past the second: nothing at a second the clock did not reach, the new one at "
     "its edge",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(980);
         run.Step(2500);
         run.Tick(TickAt(3, {Second}));
     },
     {34900},
     {false}},
    {"the stream ran dry 350 ms before the second: started again, and the tick placed anew",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(600);
         run.HoldUp(true);
         run.Until(650);
         run.HoldUp(false);
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"the stream ran dry 30 ms before the second: started again, and that tick played at its edge, "
     "since a new stream's first statuses are not to be trusted",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(920);
         run.HoldUp(true);
         run.Until(970);
         run.HoldUp(false);
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10101},
     {false}},
    {"the stream ran dry in the middle of a placed tone: heard once, cut short, not again at the edge",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(975);
         run.HoldUp(true);
         run.Until(1040);
         run.HoldUp(false);
         run.Tick(TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"a device held up for 30 ms: the tick placed by where it stands since, not where it stood",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(600);
         run.Stall(30);
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"one status that puts the stream a quarter of a second back, just before the tick is placed: "
     "not believed, nothing heard before the second",
     nullptr,
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(955);
         run.WrongDelay(250);
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"a device whose position moves in steps of some 4 ms: the furthest position it reported counts",
     [](sys::ToneDevice::Handle& device) { device.step = 200; },
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"a device that gives no delay: played at the edge, behind what it holds",
     [](sys::ToneDevice::Handle& device) { device.timed = false; },
     [](ServiceRun& run) {
         run.Until(500);
         run.Expect(TickAt(1, {Second}));
         run.Until(1000.05);
         run.Tick(TickAt(1, {Second}));
     },
     {10401},
     {false}},
};

} // namespace

TEST(TonePlacement, Cases) {
    setenv("TZ", "UTC", 1);
    tzset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRun run(c.device);
        c.script(run);
        run.Until(run.WallMs() + 500);
        EXPECT_EQ(run.Heard(), c.heard);
        EXPECT_EQ(run.Placed(), c.placed);
    }
}
