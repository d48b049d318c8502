#include "ToneService.h"

#include "FakeToneDevice.h"
#include "LocalSecond.h"
#include "ToneSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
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

// One run of the tone service against the fake device: the service's thread feeds it when it
// asks to be called again, and the worker's calls come at moments of the wall clock.
class ServiceRun {
  public:
    explicit ServiceRun(std::function<void(FakeToneDevice&)> setUp, std::int64_t startSecond = StartSecond)
        : startSecond_(startSecond) {
        device_.nowNs = 5000 * Ms;
        offsets_.push_back({0, startSecond_ * 1000 * Ms - device_.nowNs});
        if (setUp)
            setUp(device_);
        service_.emplace(device_); // on the device as the case set it up
    }

    sys::Clocks Now() const {
        sys::Clocks now;
        now.realtimeNs = device_.nowNs + offsets_.back().second;
        now.monotonicNs = device_.nowNs;
        now.leapSecondAhead = leapSecondAhead_;
        return now;
    }
    // The wall clock, in milliseconds from the start of second 0.
    double WallMs() const { return static_cast<double>(Now().realtimeNs - startSecond_ * 1000 * Ms) / Ms; }
    // The label of second n of the run, as the clock will read it.
    TimeOfDay Label(int second) const { return sys::LocalSecond(startSecond_ + second); }
    sys::Tick TickAt(int second, std::vector<sys::Tone> tones) const {
        sys::Tick tick{Label(second), {}, 0};
        for (const sys::Tone& tone : tones)
            tick.Tones[tick.Count++] = tone;
        return tick;
    }

    // Time passes until the wall clock reads `ms`; the service is fed on its schedule unless held up.
    void Until(double ms) {
        while (WallMs() < ms) {
            device_.nowNs += Ms / 10;
            if (!heldUp_ && device_.closedNs < 0 && device_.nowNs >= nextFeedNs_)
                nextFeedNs_ = device_.nowNs + service_->Feed(Now());
        }
    }
    void HoldUp(bool held) { heldUp_ = held; }
    // The device plays nothing for a while, as a sound server's stream does when its graph is held
    // up; negative, it jumps on, as a stream moved to a sink with less delay does.
    void Stall(double ms) { device_.startNs += static_cast<std::int64_t>(ms * Ms); }
    // The stream moved to a sink with `ms` more delay (less, negative), and the device says so.
    void Move(double ms) {
        Stall(ms);
        device_.movedOnce = true;
    }
    // From now on the device plays nothing for a while, as a stream whose sound server is held up.
    void Stand(double ms) {
        device_.standsFromNs = device_.nowNs;
        device_.standsUntilNs = device_.nowNs + static_cast<std::int64_t>(ms * Ms);
    }
    // The device's next status alone says the stream is further back than it is.
    void WrongDelay(double ms) { device_.wrongDelayOnce = static_cast<long>(ms * device_.rate / 1000); }
    FakeToneDevice& Device() { return device_; }
    void LeapSecondAhead() { leapSecondAhead_ = true; }
    void Schedule(const sys::Tick& tick) { service_->Schedule(tick); }
    // Once the wall clock reads `ms`, the tick of second n is scheduled.
    void ScheduleAt(double ms, int second, std::vector<sys::Tone> tones) {
        Until(ms);
        Schedule(TickAt(second, std::move(tones)));
    }
    // The worker reaches second n a moment after it begins.
    void TickOnTime(int second, std::vector<sys::Tone> tones) {
        Until(second * 1000 + 0.05);
        Tick(TickAt(second, std::move(tones)));
    }
    // The wall clock is set by `ms`; where `told`, the service hears of it.
    void Step(double ms, bool told = true) {
        offsets_.push_back({device_.nowNs, offsets_.back().second + static_cast<std::int64_t>(ms * Ms)});
        if (told)
            service_->ClockSet(Now());
    }
    // The worker at its edge: each tone reached, and waited out. The service hears of each
    // `heardMs` after, its thread busy meanwhile.
    void Tick(const sys::Tick& tick, double heardMs = 0) {
        for (unsigned i = 0; i < tick.Count; ++i) {
            const double reachedMs = WallMs();
            const std::int64_t reachedNs = Now().monotonicNs;
            const bool held = heldUp_;
            HoldUp(true);
            Until(reachedMs + heardMs);
            HoldUp(held);
            scheduled_.push_back(service_->Reach(tick.Second, tick.Tones[i], reachedNs, Now()));
            Until(reachedMs + tick.Tones[i].Ms);
        }
    }
    void PlayNow(const sys::Tone& tone) {
        service_->PlayNow(tone, Now());
        Until(WallMs() + tone.Ms);
    }
    // The run ends: the device is closed once the service says what was reached has sounded.
    void End() {
        const std::int64_t soundingNs = service_->End(Now());
        if (soundingNs >= 0)
            Until(WallMs() + static_cast<double>(soundingNs) / Ms);
        device_.Close();
    }
    std::size_t Sounds() const { return service_->Sounds(); }

    // Frames that were not silence, of every stream the device played.
    long SoundingFrames() const {
        return static_cast<long>(std::count_if(device_.frames.begin(), device_.frames.end(),
                                               [](std::int16_t frame) { return frame != 0; }));
    }
    // Where each tone began to sound on the wall clock as it read then, in tenths of a millisecond.
    std::vector<int> Heard() const {
        std::vector<int> heard;
        for (std::int64_t ns : device_.Onsets()) {
            if (device_.closedNs >= 0 && ns >= device_.closedNs)
                continue;
            std::int64_t offset = offsets_.front().second;
            for (const auto& change : offsets_)
                if (change.first <= ns)
                    offset = change.second;
            heard.push_back(static_cast<int>((ns + offset - startSecond_ * 1000 * Ms + Ms / 20) / (Ms / 10)));
        }
        return heard;
    }
    const std::vector<bool>& Scheduled() const { return scheduled_; }

  private:
    const std::int64_t startSecond_;
    FakeToneDevice device_;
    std::optional<sys::ToneService> service_;
    std::vector<std::pair<std::int64_t, std::int64_t>> offsets_; // from a monotonic time on: wall - monotonic
    std::int64_t nextFeedNs_ = 0;
    bool heldUp_ = false;
    bool leapSecondAhead_ = false;
    std::vector<bool> scheduled_;
};

struct Case {
    const char* name;
    std::function<void(FakeToneDevice&)> device;
    std::function<void(ServiceRun&)> script;
    // Where each sound began, in tenths of a millisecond of the wall clock from second 0: tones back
    // to back are one sound.
    std::vector<int> heard;
    std::vector<bool> scheduled;
    std::int64_t startSecond = StartSecond;
};

// 2026-12-31 23:59:59 UTC, the last second of a day: where a leap second is inserted.
constexpr std::int64_t DayEndSecond = 1798761599;

const Case cases[] = {
    {"first tick of a run, scheduled half a second ahead: heard at its second",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.TickOnTime(1, {Second});
     },
     {10000},
     {true}},
    {"scheduled 10 ms ahead, when the frames of its second were written already: played at the edge, a "
     "period behind what sounds",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(990, 1, {Second});
         run.TickOnTime(1, {Second});
     },
     {10101},
     {false}},
    {"minute, then second 0: the three tones as one sound from the second, none again at its edge",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Minute, Second, Ten});
         run.TickOnTime(1, {Minute});
         run.Tick(run.TickAt(1, {Second, Ten}));
     },
     {10000},
     {true, true, true}},
    {"a tick scheduled again with other tones before its frames are written: the newer tones heard at "
     "its second, alone",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Minute, Second, Ten});
         run.ScheduleAt(600, 1, {Second, Ten});
         run.TickOnTime(1, {Second, Ten});
     },
     {10000},
     {true, true}},
    {"a ten-second tick after a plain one: each at its own second",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.TickOnTime(1, {Second});
         run.Schedule(run.TickAt(2, {Second, Ten}));
         run.TickOnTime(2, {Second, Ten});
     },
     {10000, 20000},
     {true, true, true}},
    {"clock set back 300 ms once the tone is in the buffer: taken back, heard when the clock reaches "
     "the second",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(980);
         run.Step(-300);
         run.TickOnTime(1, {Second});
     },
     {10000},
     {true}},
    {"clock set back so on a device that gives nothing back: its buffer thrown away, and the tone it "
     "was handed with it, counted as heard (a device that plays on what it was handed would play it)",
     [](FakeToneDevice& device) { device.rewindable = false; },
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(980);
         run.Step(-300);
         run.TickOnTime(1, {Second});
     },
     {},
     {true}},
    {"clock set forward past the second: nothing at a second the clock did not reach, the new one at "
     "its edge",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(980);
         run.Step(2500);
         run.Tick(run.TickAt(3, {Second}));
     },
     {34900},
     {false}},
    {"the stream ran dry 350 ms before the second: started again, and the tick scheduled anew",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(600);
         run.HoldUp(true);
         run.Until(650);
         run.HoldUp(false);
         run.TickOnTime(1, {Second});
     },
     {10000},
     {true}},
    {"the stream ran dry 30 ms before the second: started again, and that tick played at its edge, "
     "since a new stream's first statuses are not to be trusted",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(920);
         run.HoldUp(true);
         run.Until(970);
         run.HoldUp(false);
         run.TickOnTime(1, {Second});
     },
     {10101},
     {false}},
    {"the stream ran dry in the middle of a scheduled tone: heard once, cut short, not again at the edge",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(975);
         run.HoldUp(true);
         run.Until(1100);
         run.HoldUp(false);
         run.Tick(run.TickAt(1, {Second}));
     },
     {10000},
     {true}},
    {"a device held up for 30 ms: the tick scheduled by where it stands since, not where it stood",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(600);
         run.Stall(30);
         run.TickOnTime(1, {Second});
     },
     {10000},
     {true}},
    {"one status that puts the stream a quarter of a second back, just before the tick is scheduled: "
     "not believed, nothing heard before the second",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(955);
         run.WrongDelay(250);
         run.TickOnTime(1, {Second});
     },
     {10000},
     {true}},
    {"a device whose position moves in steps of some 4 ms: the furthest position it reported counts",
     [](FakeToneDevice& device) { device.step = 200; },
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.TickOnTime(1, {Second});
     },
     {10000},
     {true}},
    {"a device whose position moves in whole 10 ms periods, as Wine's, with a small buffer: a status "
     "lagging most of a period as the tick is scheduled does not leave it to the edge",
     [](FakeToneDevice& device) {
         device.buffer = 2 * device.period;
         device.step = device.period;
     },
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(978);
         run.WrongDelay(8);
         run.TickOnTime(1, {Second});
     },
     {10000},
     {true}},
    {"a device that gives no delay and nothing back: played at the edge, behind the three periods it is "
     "kept ahead",
     [](FakeToneDevice& device) {
         device.timed = false;
         device.rewindable = false;
     },
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.TickOnTime(1, {Second});
     },
     {10301},
     {false}},
    {"a run's first tick reached 20 ms after the device opened, on one of a 200 ms buffer that gives "
     "nothing back: behind the periods it is kept ahead, not the whole buffer filled for its start",
     [](FakeToneDevice& device) {
         device.buffer = 9600;
         device.rewindable = false;
     },
     [](ServiceRun& run) {
         run.Until(20);
         run.Tick(run.TickAt(0, {Second}));
     },
     {451},
     {false}},
    {"a tick at its edge on a device held up 40 ms before, of which no status has said so yet: a period "
     "behind where it stands, not behind what the clock took to have played",
     nullptr,
     [](ServiceRun& run) {
         run.Until(950);
         run.Stall(40);
         run.Tick(run.TickAt(0, {Second}));
     },
     {9600},
     {false}},
    {"a tick at its edge into a stream that stands 300 ms: taken back once it could no longer start "
     "in time, not heard when the stream plays again",
     nullptr,
     [](ServiceRun& run) {
         run.Until(940);
         run.Stand(300);
         run.Until(950);
         run.Tick(run.TickAt(0, {Second}));
         run.Until(1500);
     },
     {},
     {false}},
    {"a scheduled tick in a stream that stands 300 ms from just before its second: not heard late",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(990);
         run.Stand(300);
         run.TickOnTime(1, {Second});
         run.Until(1500);
     },
     {},
     {true}},

    {"the run ends 30 ms before a scheduled second: the tone already written is taken back, nothing heard",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(970);
         run.End();
     },
     {},
     {}},
    {"the run ends so on a device that gives nothing back: closed at once, nothing heard",
     [](FakeToneDevice& device) { device.rewindable = false; },
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(970);
         run.End();
     },
     {},
     {}},
    {"the run ends right after a tick: its tone sounds, the next one scheduled never",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.TickOnTime(1, {Second});
         run.Schedule(run.TickAt(2, {Second}));
         run.Until(1970);
         run.End();
     },
     {10000},
     {true}},
    {"a tick reached while the stream is broken: heard at its edge once the stream runs again",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(920);
         run.HoldUp(true);
         run.Until(1000.05);
         run.HoldUp(false);
         run.Tick(run.TickAt(1, {Second}));
     },
     {10002},
     {false}},
    {"the statuses stop and the device then loses 100 ms: past the reference's age limit the tick is "
     "not scheduled, and is heard at its edge behind the three periods a device that gives nothing back "
     "is kept ahead",
     [](FakeToneDevice& device) {
         device.buffer = 12000;
         device.rewindable = false;
     },
     [](ServiceRun& run) {
         run.Until(300);
         run.Device().timed = false;
         run.Until(600);
         run.Stall(100);
         run.ScheduleAt(1500, 2, {Second});
         run.TickOnTime(2, {Second});
     },
     {20301},
     {false}},
    {"the service hears of a tick 40 ms after the worker reached it, its thread in a device call: played "
     "whole at once",
     nullptr,
     [](ServiceRun& run) {
         run.Until(1000.05);
         run.Tick(run.TickAt(1, {Second}), 40);
     },
     {10401},
     {false}},
    {"the service hears of the tones of a tick after each tone's length: silent, not played in a burst",
     nullptr,
     [](ServiceRun& run) {
         run.Until(1000.05);
         run.Tick(run.TickAt(1, {Minute, Second, Ten}), 125);
     },
     {},
     {false, false, false}},
    {"clock set back 1 s after a tick: the repeated second's tick scheduled and heard at its second",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.TickOnTime(1, {Second});
         run.Schedule(run.TickAt(2, {Second}));
         run.TickOnTime(2, {Second});
         run.Step(-1000);
         run.Tick(run.TickAt(1, {Second}));
         run.Schedule(run.TickAt(2, {Second}));
         run.TickOnTime(2, {Second});
     },
     {10000, 20000, 10701, 20000},
     {true, true, false, true}},
    {"the stream moved to a sink with 22 ms less delay once the tick is written: taken back and heard "
     "at its second",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(970);
         run.Stall(-22);
         run.TickOnTime(1, {Second});
     },
     {10000},
     {true}},
    {"the stream moved to a sink with 7 ms more delay after 20 s on one line, within what a status "
     "lagged by before, and the device says so: heard at its second",
     nullptr,
     [](ServiceRun& run) {
         run.Until(10000);
         run.WrongDelay(4);
         run.ScheduleAt(20500, 21, {Second});
         run.Until(20600);
         run.Move(7);
         run.TickOnTime(21, {Second});
     },
     {210000},
     {true}},
    {"a leap second: the minute's tones not at the instant the clock is set back, but at the edge of "
     "the minute",
     nullptr,
     [](ServiceRun& run) {
         run.LeapSecondAhead();
         run.ScheduleAt(500, 1, {Minute, Second, Ten});
         run.Until(1100);
         run.Step(-1000);
         run.TickOnTime(1, {Minute});
         run.Tick(run.TickAt(1, {Second, Ten}));
     },
     {10101},
     {false, false, false},
     DayEndSecond},
    {"the zone changed once a tick was scheduled: the worker names its second by the new zone, and it "
     "is heard once, at its second",
     nullptr,
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.Until(990);
         setenv("TZ", "America/St_Johns", 1);
         tzset();
         run.TickOnTime(1, {Second});
         run.Schedule(run.TickAt(2, {Second}));
         run.TickOnTime(2, {Second});
         setenv("TZ", "UTC", 1);
         tzset();
     },
     {10000, 20000},
     {true, true}},
    {"a device that gives no delay but gives back what it has not played: the silence it holds taken "
     "back, the tone played at its edge a period after it",
     [](FakeToneDevice& device) { device.timed = false; },
     [](ServiceRun& run) {
         run.ScheduleAt(500, 1, {Second});
         run.TickOnTime(1, {Second});
     },
     {10101},
     {false}},
    {"a device that gives nothing back, its tick too late to schedule: kept three periods ahead once it "
     "plays, not its quarter second, the tick is heard at its edge 30 ms after rather than silent",
     [](FakeToneDevice& device) {
         device.buffer = 12000;
         device.rewindable = false;
     },
     [](ServiceRun& run) {
         run.ScheduleAt(990, 1, {Second});
         run.TickOnTime(1, {Second});
     },
     {10301},
     {false}},
    {"a device that gives nothing back, of 40 ms periods: kept two periods ahead, not three, its tick at "
     "its edge heard 80 ms after rather than silent",
     [](FakeToneDevice& device) {
         device.buffer = 9600;
         device.period = 1920;
         device.rewindable = false;
     },
     [](ServiceRun& run) {
         run.ScheduleAt(990, 1, {Second});
         run.TickOnTime(1, {Second});
     },
     {10801},
     {false}},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::string CaseName(const char* description) {
    std::string name;
    for (const char* c = description; *c && *c != ':' && name.size() < 60; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

} // namespace

class ToneServiceCase : public testing::TestWithParam<Case> {};

TEST_P(ToneServiceCase, HeardWhereScheduled) {
    const Case& c = GetParam();
    setenv("TZ", "UTC", 1);
    tzset();
    ServiceRun run(c.device, c.startSecond);
    c.script(run);
    run.Until(run.WallMs() + 500);
    EXPECT_EQ(run.Heard(), c.heard) << c.name;
    EXPECT_EQ(run.Scheduled(), c.scheduled) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ToneServiceCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return CaseName(info.param.name); });

// Tones played at once, for a long run, on devices that give no timing or will not start again:
// what the service holds stays within its bounds, and a tone it can play is still heard.
TEST(ToneService, BoundedWhateverTheDevice) {
    const struct {
        const char* name;
        std::function<void(FakeToneDevice&)> device;
        std::size_t heard;
    } devices[] = {
        {"a device without timing", [](FakeToneDevice& device) { device.timed = false; }, 2000},
        {"a device that broke and will not start again",
         [](FakeToneDevice& device) {
             device.restartable = false;
             device.ranDry = true;
         },
         0},
    };
    for (const auto& d : devices) {
        ServiceRun run(d.device);
        std::size_t most = 0;
        for (int tick = 0; tick < 2000; ++tick) {
            run.PlayNow(Second);
            most = std::max(most, run.Sounds());
            run.Until(run.WallMs() + 140);
        }
        EXPECT_LE(most, 2u) << d.name;
        EXPECT_EQ(run.Heard().size(), d.heard) << d.name;
    }
}

// Each tone in what the device was handed, whole: how many times the samples of `tone` lie there
// uncut.
std::size_t WholeTones(const FakeToneDevice& device, const sys::Tone& tone) {
    const std::vector<std::int16_t> samples =
        sys::MakeTone(tone.Hz, static_cast<std::size_t>(device.rate) * tone.Ms / 1000, device.rate);
    std::size_t count = 0;
    for (auto at = device.frames.begin();
         (at = std::search(at, device.frames.end(), samples.begin(), samples.end())) != device.frames.end();
         at += static_cast<std::ptrdiff_t>(samples.size()))
        ++count;
    return count;
}

// Two tones near each other, one played at once: each sounds whole.
TEST(ToneService, PlayedAndScheduledEachWhole) {
    const struct {
        const char* name;
        std::function<void(ServiceRun&)> script;
    } cases[] = {
        {"once a scheduled tone is over by the clock as it was learnt, the device says it has played "
         "nothing for the last 40 ms, and plays nothing for a while more: one played at once then is "
         "not written over the rest, still to sound",
         [](ServiceRun& run) {
             run.ScheduleAt(500, 1, {Second});
             run.TickOnTime(1, {Second});
             run.Stall(40);
             for (int ms = 1061; ms <= 1120; ++ms) {
                 run.Until(ms);
                 run.Stall(1);
             }
             run.PlayNow(Second);
         }},
        {"a tone played at once 50 ms before a tick's second: the tick is not scheduled over it, "
         "but played at its edge after it",
         [](ServiceRun& run) {
             run.Schedule(run.TickAt(1, {Second}));
             run.Until(950);
             run.PlayNow(Second);
             run.TickOnTime(1, {Second});
         }},
    };
    setenv("TZ", "UTC", 1);
    tzset();
    for (const auto& c : cases) {
        ServiceRun run(nullptr);
        c.script(run);
        run.Until(run.WallMs() + 300);
        EXPECT_EQ(WholeTones(run.Device(), Second), 2u) << c.name;
    }
}

// A device that gives nothing back, its stream to be thrown away as the tones it holds are to
// sound elsewhere: not while a tone sounds.
TEST(ToneService, NotRestartedUnderASoundingTone) {
    setenv("TZ", "UTC", 1);
    tzset();
    ServiceRun run([](FakeToneDevice& device) { device.rewindable = false; });
    run.ScheduleAt(500, 1, {Minute, Second, Ten});
    run.Until(1000.05);
    run.Tick(run.TickAt(1, {Minute}));
    run.Until(1160);
    run.Step(2500);
    run.Until(1500);
    EXPECT_EQ(run.Device().cutNs, std::vector<std::int64_t>{});
}

// The next tick named as the clock will read it, across the changes of daylight saving, with the
// zones' own rules: scheduled, and heard at its second.
struct ZoneChange {
    const char* name;
    const char* zone;
    std::int64_t lastSecondBefore;
    TimeOfDay next;
};

void PrintTo(const ZoneChange& change, std::ostream* out) {
    *out << change.name;
}

class DaylightSaving : public testing::TestWithParam<ZoneChange> {};

TEST_P(DaylightSaving, NextTickScheduledAtItsSecond) {
    const ZoneChange& change = GetParam();
    setenv("TZ", change.zone, 1);
    tzset();
    ServiceRun run(nullptr, change.lastSecondBefore);
    const TimeOfDay next = run.Label(1);
    EXPECT_TRUE(sys::SameSecond(next, change.next))
        << change.name << ": named " << next.Hour << ":" << next.Minute << ":" << next.Second;
    run.ScheduleAt(500, 1, {Minute, Second, Ten});
    run.TickOnTime(1, {Minute});
    run.Tick(run.TickAt(1, {Second, Ten}));
    run.Until(1500);
    EXPECT_EQ(run.Heard(), std::vector<int>{10000}) << change.name;
    EXPECT_EQ(run.Scheduled(), (std::vector<bool>{true, true, true})) << change.name;
    setenv("TZ", "UTC", 1);
    tzset();
}

INSTANTIATE_TEST_SUITE_P(
    Zones, DaylightSaving,
    testing::Values(ZoneChange{"Berlin_spring", "Europe/Berlin", 1806195599, {3, 0, 0, 0}},
                    ZoneChange{"Berlin_autumn", "Europe/Berlin", 1824944399, {2, 0, 0, 0}},
                    ZoneChange{"Lord_Howe_spring", "Australia/Lord_Howe", 1822490999, {2, 30, 0, 0}},
                    ZoneChange{"Lord_Howe_autumn", "Australia/Lord_Howe", 1806764399, {1, 30, 0, 0}}),
    [](const testing::TestParamInfo<ZoneChange>& info) { return std::string(info.param.name); });

// The same rules at the rates devices run at, from a telephone's to a studio's, with buffers and
// periods of sizes that divide no second evenly: each tick heard at its second, within the frame or
// two a rate can place it by (a tone's first sample is silent).
struct Rate {
    const char* name;
    unsigned rate;
    long buffer;
    long period;
    long step;
};

void PrintTo(const Rate& rate, std::ostream* out) {
    *out << rate.name;
}

class AtItsRate : public testing::TestWithParam<Rate> {};

TEST_P(AtItsRate, EachTickHeardAtItsSecond) {
    const Rate& r = GetParam();
    setenv("TZ", "UTC", 1);
    tzset();
    const std::function<void(ServiceRun&)> scripts[] = {
        [](ServiceRun& run) {
            run.ScheduleAt(500, 1, {Second});
            run.TickOnTime(1, {Second});
            run.Schedule(run.TickAt(2, {Minute, Second, Ten}));
            run.TickOnTime(2, {Minute});
            run.Tick(run.TickAt(2, {Second, Ten}));
        },
        [](ServiceRun& run) {
            run.ScheduleAt(500, 1, {Second});
            run.Until(980);
            run.Step(-300);
            run.TickOnTime(1, {Second});
            run.Schedule(run.TickAt(2, {Second}));
            run.TickOnTime(2, {Second});
        },
        [](ServiceRun& run) {
            run.ScheduleAt(500, 1, {Second});
            run.Until(970);
            run.Stall(-22);
            run.TickOnTime(1, {Second});
            run.Schedule(run.TickAt(2, {Second}));
            run.TickOnTime(2, {Second});
        },
    };
    const int frameTenths = static_cast<int>(10000 / r.rate) + 1;
    for (const auto& script : scripts) {
        ServiceRun run([&](FakeToneDevice& device) {
            device.rate = r.rate;
            device.buffer = r.buffer;
            device.period = r.period;
            device.step = r.step;
        });
        script(run);
        run.Until(run.WallMs() + 500);
        const std::vector<int> heard = run.Heard();
        ASSERT_EQ(heard.size(), 2u) << r.name;
        for (std::size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i], 10000 * static_cast<int>(i + 1), 2 * frameTenths) << r.name;
        EXPECT_TRUE(std::all_of(run.Scheduled().begin(), run.Scheduled().end(), [](bool s) { return s; }))
            << r.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, AtItsRate,
    testing::Values(Rate{"telephone_8000", 8000, 333, 77, 1}, Rate{"old_card_11025", 11025, 441, 110, 1},
                    Rate{"cd_44100", 44100, 1764, 441, 1}, Rate{"studio_96000", 96000, 3840, 960, 1},
                    Rate{"studio_192000", 192000, 9600, 1000, 64},
                    Rate{"big_buffer_48000", 48000, 12000, 1024, 1}),
    [](const testing::TestParamInfo<Rate>& info) { return std::string(info.param.name); });

// Back-to-back tones are one onset, so only the frames that sound show whether the tick's second
// tone came too: played at the edge, it follows the first; on a device that gives nothing back it
// would otherwise follow behind the silence written with the first, too late to sound at all.
TEST(ToneService, BothTonesOfATickAtItsEdgeSoundOnADeviceThatGivesNothingBack) {
    ServiceRun run([](FakeToneDevice& device) {
        device.buffer = 12000;
        device.rewindable = false;
    });
    run.ScheduleAt(990, 1, {Second, Ten});
    run.TickOnTime(1, {Second, Ten});
    EXPECT_EQ(run.Heard(), std::vector<int>{10301});
    const long toneFrames = 48000 * 60 / 1000;
    EXPECT_GT(run.SoundingFrames(), 2 * toneFrames * 9 / 10) << "both tones, 60 ms each";
}
