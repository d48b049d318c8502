#include "Beeper.h"
#include "OpenToneDevice.h"
#include "StandardError.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A sound server that stops answering, as one frozen with SIGSTOP: from the chosen call on, every
// call waits until the test lets the server go on.
struct Server {
    enum class HangsIn { Opening, Playing } hangsIn = HangsIn::Opening;

    void Hang() {
        std::unique_lock<std::mutex> hold(lock);
        hung = true;
        changed.notify_all();
        changed.wait(hold, [this] { return resumed; });
    }
    void Resume() {
        std::lock_guard<std::mutex> hold(lock);
        resumed = true;
        changed.notify_all();
    }
    void WaitUntilHung() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return hung; });
    }
    void Closed() {
        std::lock_guard<std::mutex> hold(lock);
        closed = true;
        changed.notify_all();
    }
    void WaitUntilClosed() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return closed; });
    }

    std::mutex lock;
    std::condition_variable changed;
    bool hung = false;
    bool resumed = false;
    bool closed = false;
};

Server* server = nullptr;

class HangingDevice final : public sys::ToneDevice {
  public:
    ~HangingDevice() override { server->Closed(); }
    unsigned Rate() const override { return 48000; }
    long BufferFrames() const override { return 12000; }
    long PeriodFrames() const override { return 960; }
    sys::DeviceStatus Status() override {
        server->Hang();
        return {};
    }
    long Write(const std::int16_t*, long count) override { return count; }
    long Rewind(long) override { return 0; }
    bool Restart() override { return true; }
};

} // namespace

std::unique_ptr<sys::ToneDevice> sys::OpenToneDevice(std::string&) {
    if (server->hangsIn == Server::HangsIn::Opening)
        server->Hang();
    return std::make_unique<HangingDevice>();
}

class HungServer : public testing::TestWithParam<Server::HangsIn> {};

// Whatever the server does, a run's tones keep their length and its end does not wait for the
// server: each call below returns while the server is still hung. Standard error says why, once.
TEST_P(HungServer, RunGoesOnAndEndsWithoutIt) {
    Server hung;
    hung.hangsIn = GetParam();
    server = &hung;
    std::vector<std::string> lines;
    {
        StandardError standardError;
        {
            sys::Beeper beeper;
            hung.WaitUntilHung();
            // More calls than wait for the service: the rest are dropped, not queued.
            for (std::uint16_t second = 0; second < 20; ++second) {
                const sys::Tick tick{{12, 0, second, 0}, {{1000, 6}, {1200, 6}}, 2};
                beeper.Schedule(tick);
                beeper.Play(tick.Second, tick.Tones[0]);
                beeper.Play(tick.Second, tick.Tones[1]);
            }
            beeper.Play(600, 100);
        }
        lines = standardError.Lines();
    }
    hung.Resume();
    hung.WaitUntilClosed();
    ASSERT_EQ(lines.size(), 1u) << (GetParam() == Server::HangsIn::Opening ? "opening" : "playing");
    EXPECT_NE(lines[0].find("does not answer"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Calls, HungServer,
                         testing::Values(Server::HangsIn::Opening, Server::HangsIn::Playing),
                         [](const testing::TestParamInfo<Server::HangsIn>& info) {
                             return std::string(info.param == Server::HangsIn::Opening ? "Opening"
                                                                                       : "Playing");
                         });
