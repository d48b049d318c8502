#include "Beeper.h"
#include "OpenToneDevice.h"
#include "ServiceClocks.h"
#include "StandardError.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

// The endpoint as the tone service meets it, linked in place of WASAPI: one that cannot be had,
// or one whose driver stops answering, in opening or once the stream plays, until the test lets
// it go on.
struct Endpoint {
    enum class Fault { None, Hangs, Absent } whenOpened = Fault::None;
    bool hangsPlaying = false;
    std::atomic<bool> removed{false}; // the first endpoint opened went (AUDCLNT_E_DEVICE_INVALIDATED)
    std::atomic<int> opens{0};

    void Hang() {
        SetEvent(hung);
        WaitForSingleObject(resumed, INFINITE);
    }
    HANDLE hung = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE resumed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE reopened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE sounded = CreateEventW(nullptr, TRUE, FALSE, nullptr); // a tone written to a later endpoint
    ~Endpoint() {
        CloseHandle(reopened);
        CloseHandle(sounded);
        CloseHandle(hung);
        CloseHandle(resumed);
        CloseHandle(closed);
    }
};

Endpoint* endpoint = nullptr;

class Device final : public sys::ToneDevice {
  public:
    explicit Device(int opened) : opened_(opened) {}
    ~Device() override { SetEvent(endpoint->closed); }
    unsigned Rate() const override { return 48000; }
    long BufferFrames() const override { return 12000; }
    long PeriodFrames() const override { return 480; }
    sys::DeviceStatus Status() override {
        if (endpoint->hangsPlaying)
            endpoint->Hang();
        sys::DeviceStatus status;
        status.broken = Gone();
        status.writable = status.broken ? 0 : PeriodFrames();
        return status;
    }
    long Write(const std::int16_t* frames, long count) override {
        if (Gone())
            return -1;
        for (long i = 0; i < count && opened_ > 1; ++i)
            if (frames[i] != 0)
                SetEvent(endpoint->sounded);
        return count;
    }
    long Rewind(long) override { return 0; }
    bool Restart() override { return !Gone(); }

  private:
    bool Gone() const { return opened_ == 1 && endpoint->removed; }
    const int opened_;
};

} // namespace

std::unique_ptr<sys::ToneDevice> sys::OpenToneDevice(std::string& error) {
    if (endpoint->whenOpened == Endpoint::Fault::Hangs)
        endpoint->Hang();
    if (endpoint->whenOpened == Endpoint::Fault::Absent) {
        error = "WASAPI: the default audio endpoint failed (0x80070490)";
        SetEvent(endpoint->hung);
        return nullptr;
    }
    const int opened = ++endpoint->opens;
    if (opened == 2)
        SetEvent(endpoint->reopened);
    return std::make_unique<Device>(opened);
}

// Whatever the endpoint does, a run's tones keep their length and its end does not wait for the
// endpoint: each call below returns while it still hangs. Where there is none, Beep plays the
// tones. Standard error says which, once.
TEST(ToneRunner, RunGoesOnAndEndsWhateverTheEndpointDoes) {
    const struct {
        const char* name;
        Endpoint::Fault whenOpened;
        bool hangsPlaying;
        const char* said;
    } cases[] = {
        {"hangs in opening", Endpoint::Fault::Hangs, false, "does not answer"},
        {"hangs playing", Endpoint::Fault::None, true, "does not answer"},
        {"absent", Endpoint::Fault::Absent, false, "the tones are played by Beep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint faulty;
        faulty.whenOpened = c.whenOpened;
        faulty.hangsPlaying = c.hangsPlaying;
        endpoint = &faulty;
        std::vector<std::string> lines;
        {
            StandardError standardError;
            {
                sys::Beeper beeper;
                WaitForSingleObject(faulty.hung, INFINITE);
                const sys::Tick tick{{12, 0, 10, 0}, {{1000, 60}, {1200, 60}}, 2};
                beeper.Schedule(tick);
                beeper.Play(tick.Second, tick.Tones[0]);
                beeper.Play(tick.Second, tick.Tones[1]);
                beeper.Play(600, 100);
            }
            lines = standardError.Lines();
        }
        SetEvent(faulty.resumed);
        if (c.whenOpened != Endpoint::Fault::Absent) {
            EXPECT_EQ(WaitForSingleObject(faulty.closed, 120000), WAIT_OBJECT_0)
                << "the device let go at last";
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    }
}

// The default endpoint removed during a run (the device invalidated, a new default in its place):
// the tones go on silently, the endpoint is opened anew, the next tone sounds on it, and standard
// error says once what happened.
TEST(ToneRunner, EndpointRemovedDuringARunIsOpenedAnew) {
    Endpoint removable;
    endpoint = &removable;
    std::vector<std::string> lines;
    {
        StandardError standardError;
        {
            sys::Beeper beeper;
            beeper.Play(600, 100);
            removable.removed = true;
            ASSERT_EQ(WaitForSingleObject(removable.reopened, 20000), WAIT_OBJECT_0) << "opened anew";
            beeper.Play(600, 100);
            EXPECT_EQ(WaitForSingleObject(removable.sounded, 20000), WAIT_OBJECT_0) << "sounds again";
        }
        lines = standardError.Lines();
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("the sound device went away"), std::string::npos) << lines[0];
}

// The wall clock set, against its discipline's slewing and the tick of a clock before Windows 8,
// each between two of the service's passes 5 ms apart.
TEST(ToneRunner, TellsTheClockSetFromItsSlewingAndItsTick) {
    const struct {
        const char* name;
        std::int64_t wallMovedNs; // while the counter moved 5 ms
        bool precise;
        bool set;
    } cases[] = {
        {"slewed", 5002500, true, false},
        {"set 2 ms back", 3000000, true, true},
        {"set a second on", 1005000000, true, true},
        {"a tick of the old clock", 15600000, false, false},
        {"no tick of the old clock", 0, false, false},
        {"set a second back, old clock", -995000000, false, true},
    };
    for (const auto& c : cases) {
        const sys::Clocks before{1767225600000000000, 1000000000};
        const sys::Clocks after{before.realtimeNs + c.wallMovedNs, before.monotonicNs + 5000000};
        EXPECT_EQ(sys::win32::ClockWasSet(before, after, c.precise), c.set) << c.name;
    }
}
