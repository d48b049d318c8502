#include "Beeper.h"
#include "OpenToneDevice.h"
#include "RunsWhileHung.h"
#include "StandardError.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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
    std::atomic<int> opens{0};
    std::atomic<int> devices{0}; // open now
};

Server* server = nullptr;

class HangingDevice final : public sys::ToneDevice {
  public:
    HangingDevice() { ++server->devices; }
    ~HangingDevice() override {
        --server->devices;
        server->Closed();
    }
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

std::unique_ptr<sys::ToneDevice> OpenOnHungServer(std::string&) {
    ++server->opens;
    if (server->hangsIn == Server::HangsIn::Opening)
        server->Hang();
    return std::make_unique<HangingDevice>();
}

// What the system's OpenToneDevice finds, as each test sets it up.
std::function<std::unique_ptr<sys::ToneDevice>(std::string&)> openDevice;

} // namespace

std::unique_ptr<sys::ToneDevice> sys::OpenToneDevice(std::string& error) {
    return openDevice(error);
}

std::size_t Entries(const char* folder) {
    std::size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// The process's threads and descriptors.
struct Held {
    std::size_t threads = Entries("/proc/self/task");
    std::size_t descriptors = Entries("/proc/self/fd") - 1; // less the one reading it
};

// Waits until the thread a run left to the server has returned and ended: the next run would
// otherwise find it still in its call, and stay silent.
void WaitUntilLetGo(const Held& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Held().threads > before.threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class HungServer : public testing::TestWithParam<Server::HangsIn> {};

// Whatever the server does, a run's tones keep their length and its end does not wait for the
// server: each call below returns while the server is still hung. Standard error says why, once.
TEST_P(HungServer, RunGoesOnAndEndsWithoutIt) {
    Server hung;
    hung.hangsIn = GetParam();
    server = &hung;
    openDevice = OpenOnHungServer;
    const Held before;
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
    WaitUntilLetGo(before);
    ASSERT_EQ(lines.size(), 1u) << (GetParam() == Server::HangsIn::Opening ? "opening" : "playing");
    EXPECT_NE(lines[0].find("does not answer"), std::string::npos) << lines[0];
}

// Run after run started while the server hangs: the first run's thread and device are left to it,
// the runs after it open no other and are silent, each saying so once; once the server answers,
// all is let go, and the next run opens a device of its own.
TEST_P(HungServer, RunsWhileItHangsKeepOneDevice) {
    Server hung;
    hung.hangsIn = GetParam();
    server = &hung;
    openDevice = OpenOnHungServer;
    constexpr int Runs = 10;
    StandardError standardError;
    const Held before;
    RunOneAfterAnotherWhileHung(Runs, [&] { hung.WaitUntilHung(); });
    const Held during;
    EXPECT_EQ(hung.opens, 1);
    EXPECT_LE(during.threads, before.threads + 1);
    EXPECT_LE(during.descriptors, before.descriptors + 2);
    const std::vector<std::string> lines = standardError.Lines();
    ExpectEachSaidOnceItDoesNotAnswer(lines, Runs);

    hung.Resume();
    hung.WaitUntilClosed();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Held after;
    while ((after.threads > before.threads || after.descriptors > before.descriptors || hung.devices > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = Held();
    }
    EXPECT_EQ(after.threads, before.threads) << "the thread left to the server ended";
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(hung.devices, 0);
    {
        sys::Beeper beeper;
        const sys::Tick tick{{12, 0, 11, 0}, {{1000, 6}}, 1};
        beeper.Play(tick.Second, tick.Tones[0]);
    }
    EXPECT_EQ(hung.opens, 2) << "opened again once the server answers";
    EXPECT_EQ(standardError.Lines().size(), lines.size()) << "nothing more said";
}

INSTANTIATE_TEST_SUITE_P(Calls, HungServer,
                         testing::Values(Server::HangsIn::Opening, Server::HangsIn::Playing),
                         [](const testing::TestParamInfo<Server::HangsIn>& info) {
                             return std::string(info.param == Server::HangsIn::Opening ? "Opening"
                                                                                       : "Playing");
                         });

namespace {

using Clock = std::chrono::steady_clock;
// Far more than any of the waits below takes: past it, the run is taken to have hung.
constexpr auto Hang = std::chrono::seconds(20);

// A card that can be taken away and plugged in again, and a stream on it that can stop taking
// frames, as one whose sound server is stopped, and take them again: it plays at once whatever it
// is given. A device opened on it that saw the card go stays broken, as a USB card's does: only a
// new one plays.
struct Card {
    enum class Event { TakenAway, AbsentAtStart, StopsTaking, StopsTakingAndAgain } event = Event::TakenAway;

    void Change(const std::function<void()>& change) {
        std::lock_guard<std::mutex> hold(lock);
        change();
        changed.notify_all();
    }
    bool WaitFor(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, Hang, condition);
    }

    std::mutex lock;
    std::condition_variable changed;
    bool present = true;
    bool taking = true;    // once the stream's buffer is full
    int opens = 0;         // OpenToneDevice's calls
    int sounded = 0;       // devices that were written a tone
    int staleStatuses = 0; // statuses asked for over a second after the stream last took frames
};

Card* card = nullptr;

class CardDevice final : public sys::ToneDevice {
  public:
    unsigned Rate() const override { return 48000; }
    long BufferFrames() const override { return 4800; }
    long PeriodFrames() const override { return 480; }
    sys::DeviceStatus Status() override {
        std::lock_guard<std::mutex> hold(card->lock);
        sys::DeviceStatus status;
        gone_ = gone_ || !card->present;
        status.broken = gone_;
        const bool taking = card->taking || written_ < BufferFrames();
        status.writable = taking && !gone_ ? PeriodFrames() : 0;
        if (!taking && Clock::now() - lastTaken_ > std::chrono::milliseconds(1100)) {
            ++card->staleStatuses;
            card->changed.notify_all();
        }
        return status;
    }
    long Write(const std::int16_t* frames, long count) override {
        std::lock_guard<std::mutex> hold(card->lock);
        if (gone_)
            return -19; // ENODEV
        for (long i = 0; i < count && !sounded_; ++i)
            sounded_ = frames[i] != 0;
        if (sounded_ && !counted_) {
            counted_ = true;
            ++card->sounded;
            card->changed.notify_all();
        }
        written_ += count;
        lastTaken_ = Clock::now();
        return count;
    }
    long Rewind(long) override { return 0; }
    bool Restart() override {
        std::lock_guard<std::mutex> hold(card->lock);
        return !gone_;
    }

  private:
    bool gone_ = false;
    bool sounded_ = false;
    bool counted_ = false;
    long written_ = 0;
    Clock::time_point lastTaken_ = Clock::now();
};

std::unique_ptr<sys::ToneDevice> OpenOnCard(std::string& error) {
    std::lock_guard<std::mutex> hold(card->lock);
    ++card->opens;
    card->changed.notify_all();
    if (!card->present) {
        error = "ALSA device \"default\": No such device";
        return nullptr;
    }
    return std::make_unique<CardDevice>();
}

struct CardCase {
    const char* name;
    Card::Event event;
    std::vector<const char*> said; // each line, in order
};

void PrintTo(const CardCase& c, std::ostream* out) {
    *out << c.name;
}

// Until standard error has said that many lines.
bool WaitForLines(StandardError& standardError, std::size_t count) {
    const auto deadline = Clock::now() + Hang;
    while (standardError.Lines().size() < count && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return standardError.Lines().size() >= count;
}

class CardDuringARun : public testing::TestWithParam<CardCase> {};

} // namespace

// The card taken away during a run, or absent at its start, and plugged in again: the tones are
// silent meanwhile, the device is looked for again during the run, and the next tone sounds on
// the card come back. A stream that stops taking frames is said to, the same way. Each change is
// said once, in the program's own words: the tones silent, and the tones sounding again.
TEST_P(CardDuringARun, SaysEachChangeOnce) {
    Card machine;
    machine.event = GetParam().event;
    machine.present = machine.event != Card::Event::AbsentAtStart;
    machine.taking =
        machine.event != Card::Event::StopsTaking && machine.event != Card::Event::StopsTakingAndAgain;
    card = &machine;
    openDevice = OpenOnCard;
    std::vector<std::string> lines;
    {
        StandardError standardError;
        {
            sys::Beeper beeper;
            ASSERT_TRUE(machine.WaitFor([&] { return machine.opens == 1; }));
            if (machine.event == Card::Event::TakenAway)
                machine.Change([&] { machine.present = false; });
            if (machine.event == Card::Event::StopsTaking) {
                ASSERT_TRUE(machine.WaitFor([&] { return machine.staleStatuses >= 2; }));
            } else if (machine.event == Card::Event::StopsTakingAndAgain) {
                ASSERT_TRUE(WaitForLines(standardError, 1)) << "said it does not answer";
                machine.Change([&] { machine.taking = true; });
                ASSERT_TRUE(WaitForLines(standardError, 2)) << "said it answers again";
                machine.Change([&] {
                    machine.staleStatuses = 0;
                    machine.taking = false;
                });
                ASSERT_TRUE(WaitForLines(standardError, 3)) << "said it does not answer again";
                ASSERT_TRUE(machine.WaitFor([&] { return machine.staleStatuses >= 2; }));
            } else {
                const int before = machine.opens;
                ASSERT_TRUE(machine.WaitFor([&] { return machine.opens > before; })) << "looked for again";
                machine.Change([&] { machine.present = true; });
                const int back = machine.opens;
                ASSERT_TRUE(machine.WaitFor([&] { return machine.opens > back; })) << "opened again";
                beeper.Play(600, 100);
                EXPECT_TRUE(machine.WaitFor([&] { return machine.sounded == 1; })) << "sounds again";
            }
        }
        lines = standardError.Lines();
    }
    ASSERT_EQ(lines.size(), GetParam().said.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(GetParam().said[i]), std::string::npos) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(
    Events, CardDuringARun,
    testing::Values(
        CardCase{"TakenAway", Card::Event::TakenAway, {"the sound device went away", "the tones sound"}},
        CardCase{
            "AbsentAtStart", Card::Event::AbsentAtStart, {"no sound from ALSA device", "the tones sound"}},
        CardCase{"StopsTaking", Card::Event::StopsTaking, {"does not answer"}},
        CardCase{"StopsTakingAndAgain",
                 Card::Event::StopsTakingAndAgain,
                 {"does not answer", "answers again; the tones sound", "does not answer"}}),
    [](const testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });
