#include "ToneRun.h"

#include "FakeToneDevice.h"
#include "LocalSecond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t Ms = 1000000;
constexpr std::int64_t StartSecond = 1700000000;
// The wall clock's second changes this long after the run starts, and every second from there.
constexpr std::int64_t FirstChangeNs = 940 * Ms;

const sys::Tone Second{1000, 60};

// The service's thread in simulated time: its clocks move only while it waits and while a device
// call takes its time, and the worker's calls reach the mailbox at the moments the script gives,
// whatever the thread is doing then.
class SimulatedRun final : public sys::ToneRun::System {
  public:
    struct Post {
        std::int64_t atNs;
        std::function<void(sys::ToneMailbox&, std::int64_t)> call; // given the worker's clock
    };

    std::int64_t openNs = 0;          // how long opening the device takes
    std::int64_t breaksAtNs = -1;     // when the stream breaks, as a sound server's does when it restarts
    std::int64_t restartNs = 0;       // how long starting it again then takes
    std::vector<Post> script;         // in the order of their moments
    FakeToneDevice device;            // what the run's device plays
    std::vector<std::int64_t> opened; // when each open returned

    // The worker: a tick's tones reached at each change of second from `first` to `last`, each
    // tick scheduled after the one before, and the run's end at `endNs`.
    void Ticks(int first, int last, std::int64_t endNs) {
        script.push_back({0, [](sys::ToneMailbox& mailbox, std::int64_t) { mailbox.Schedule(Tick(1)); }});
        for (int n = first; n <= last; ++n) {
            const std::int64_t edgeNs = FirstChangeNs + (n - 1) * 1000 * Ms + Ms / 20;
            script.push_back({edgeNs, [n](sys::ToneMailbox& mailbox, std::int64_t nowNs) {
                                  mailbox.Reach(Tick(n).Second, Second, nowNs);
                              }});
            script.push_back({edgeNs + Second.Ms * Ms, [n](sys::ToneMailbox& mailbox, std::int64_t) {
                                  mailbox.Schedule(Tick(n + 1));
                              }});
        }
        script.push_back({endNs, [](sys::ToneMailbox& mailbox, std::int64_t) { mailbox.End(); }});
    }
    static sys::Tick Tick(int n) { return {sys::LocalSecond(StartSecond + n), {Second}, 1}; }

    // Where each tone began, in ms from the run's start.
    std::vector<double> Heard() const {
        std::vector<double> heard;
        for (std::int64_t ns : device.Onsets())
            if (device.closedNs < 0 || ns < device.closedNs)
                heard.push_back(static_cast<double>(ns) / Ms);
        return heard;
    }

    sys::Clocks Now() override {
        sys::Clocks now;
        now.monotonicNs = nowNs_;
        now.realtimeNs = StartSecond * 1000 * Ms + 1000 * Ms - FirstChangeNs + nowNs_;
        return now;
    }
    std::int64_t MonotonicNs() override { return nowNs_; }
    void Wait(std::int64_t ns) override {
        const std::int64_t untilNs = nowNs_ + ns;
        if (next_ < script.size() && script[next_].atNs < untilNs) {
            Pass(script[next_].atNs - nowNs_);
            return;
        }
        Pass(ns);
    }
    bool ClockWasSet(const sys::Clocks&) override { return false; }
    std::size_t Take(sys::ToneMailbox::Call (&calls)[sys::ToneMailbox::MaxCalls], bool& ended) override {
        ended = mailbox_.Ended();
        return mailbox_.Take(calls);
    }
    std::unique_ptr<sys::ToneDevice> Open(std::string&) override {
        Pass(openNs);
        opened.push_back(nowNs_);
        return std::make_unique<Device>(*this);
    }
    bool OpenFailed(const std::string&, bool) override { return false; }

  private:
    // The run's device: the simulated one, whose calls take the time the case gives them.
    class Device final : public sys::ToneDevice {
      public:
        explicit Device(SimulatedRun& run) : run_(run) {}
        ~Device() override { run_.device.Close(); }
        unsigned Rate() const override { return run_.device.Rate(); }
        long BufferFrames() const override { return run_.device.BufferFrames(); }
        long PeriodFrames() const override { return run_.device.PeriodFrames(); }
        sys::DeviceStatus Status() override {
            if (run_.breaksAtNs >= 0 && run_.nowNs_ >= run_.breaksAtNs) {
                run_.breaksAtNs = -1;
                run_.device.ranDry = true;
            }
            return run_.device.Status();
        }
        long Write(const std::int16_t* frames, long count) override {
            return run_.device.Write(frames, count);
        }
        long Rewind(long frames) override { return run_.device.Rewind(frames); }
        bool Restart() override {
            if (run_.device.ranDry)
                run_.Pass(run_.restartNs);
            return run_.device.Restart();
        }

      private:
        SimulatedRun& run_;
    };

    // Time passes, and the worker's calls due meanwhile are posted at their moments.
    void Pass(std::int64_t ns) {
        const std::int64_t untilNs = nowNs_ + ns;
        while (next_ < script.size() && script[next_].atNs <= untilNs) {
            nowNs_ = std::max(nowNs_, script[next_].atNs);
            script[next_++].call(mailbox_, nowNs_);
        }
        nowNs_ = untilNs;
        device.nowNs = nowNs_;
    }

    std::int64_t nowNs_ = 0;
    std::size_t next_ = 0;
    sys::ToneMailbox mailbox_;
};

} // namespace

// The worker reaches its ticks while the device takes its time (an open of 2.5 s; a stream that
// breaks, its sound server taking 2 s to start it again): those tones are not played when the call
// returns, in a burst, long after their seconds; the ticks from there on sound at their seconds.
TEST(ToneRun, TonesReachedDuringALongDeviceCallStaySilent) {
    setenv("TZ", "UTC", 1);
    tzset();
    const struct {
        const char* name;
        std::int64_t openNs;
        std::int64_t breaksAtNs;
        std::int64_t restartNs;
        std::vector<double> heard; // ms from the run's start
    } cases[] = {
        {"an open of 2.5 s", 2500 * Ms, -1, 0, {2940, 3940}},
        {"a restart of 2 s", 0, 1200 * Ms, 2000 * Ms, {940, 3940}},
    };
    for (const auto& c : cases) {
        SimulatedRun run;
        run.openNs = c.openNs;
        run.breaksAtNs = c.breaksAtNs;
        run.restartNs = c.restartNs;
        run.Ticks(1, 4, 4200 * Ms);
        sys::ToneRun toneRun;
        toneRun.Run(run);
        EXPECT_TRUE(toneRun.Finished()) << c.name;
        const std::vector<double> heard = run.Heard();
        std::string said;
        for (double ms : heard)
            said += " " + std::to_string(ms);
        EXPECT_EQ(heard.size(), c.heard.size()) << c.name << ": heard at" << said;
        for (std::size_t i = 0; i < heard.size() && i < c.heard.size(); ++i)
            EXPECT_NEAR(heard[i], c.heard[i], 0.1) << c.name << ": heard at" << said;
    }
}
