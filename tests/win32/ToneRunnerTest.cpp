#include "Beeper.h"
#include "OpenToneDevice.h"
#include "RunsWhileHung.h"
#include "ServiceClocks.h"
#include "StandardError.h"

#include <windows.h>

#include <tlhelp32.h> // after windows.h, which it needs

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
    enum class Fault { None, Hangs, Absent };
    std::atomic<Fault> whenOpened{Fault::None};
    bool hangsPlaying = false;
    std::atomic<bool> removed{false}; // the first endpoint opened went (AUDCLNT_E_DEVICE_INVALIDATED)
    std::atomic<int> looks{0};        // calls of OpenToneDevice, found or not

    void Hang() {
        SetEvent(hung);
        WaitForSingleObject(resumed, INFINITE);
    }
    HANDLE hung = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE resumed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE reopened = CreateEventW(nullptr, TRUE, FALSE, nullptr); // found on the second look
    HANDLE sounded =
        CreateEventW(nullptr, TRUE, FALSE, nullptr); // a tone written to an endpoint of a later look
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
    const int look = ++endpoint->looks;
    if (endpoint->whenOpened == Endpoint::Fault::Hangs)
        endpoint->Hang();
    if (endpoint->whenOpened == Endpoint::Fault::Absent) {
        error = "WASAPI: the default audio endpoint failed (0x80070490)";
        SetEvent(endpoint->hung);
        return nullptr;
    }
    if (look == 2)
        SetEvent(endpoint->reopened);
    return std::make_unique<Device>(look);
}

namespace {

// The system's handle table, as ntdll gives it (Wine's GetProcessHandleCount says 0).
struct HandleEntry {
    ULONG process;
    BYTE type;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};
constexpr ULONG SystemHandleInformation = 16;
constexpr LONG InfoLengthMismatch = static_cast<LONG>(0xC0000004);

int Handles() {
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<char> buffer(1 << 16);
    ULONG needed = 0;
    LONG status = 0;
    while ((status = query(SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                           &needed)) == InfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    int count = 0;
    for (ULONG i = 0; i < table->count; ++i)
        count += table->entries[i].process == GetCurrentProcessId();
    return count;
}

// The process's threads and handles (the snapshot's own let go).
struct Held {
    Held() {
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            threads += entry.th32OwnerProcessID == GetCurrentProcessId();
        CloseHandle(snapshot);
        handles = Handles();
    }
    int threads = 0;
    int handles = 0;
};

// Waits until the thread a run left to the endpoint has returned and ended: the next run would
// otherwise find it still in its call, and stay silent.
void WaitUntilLetGo(const Held& before) {
    for (int i = 0; i < 2000 && Held().threads > before.threads; ++i)
        Sleep(10);
}

} // namespace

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
        const Held before;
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
            WaitUntilLetGo(before);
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
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("the sound device went away"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("the tones sound"), std::string::npos) << lines[1];
}

// No endpoint at the run's start (none plugged in, the sound server not yet up): Beep plays the
// tones meanwhile, the endpoint is looked for again, and once it is there the tones go to it.
TEST(ToneRunner, EndpointAbsentAtTheStartIsLookedForAgain) {
    Endpoint late;
    late.whenOpened = Endpoint::Fault::Absent;
    endpoint = &late;
    std::vector<std::string> lines;
    {
        StandardError standardError;
        {
            sys::Beeper beeper;
            ASSERT_EQ(WaitForSingleObject(late.hung, 20000), WAIT_OBJECT_0) << "looked for at the start";
            beeper.Play(600, 100);
            late.whenOpened = Endpoint::Fault::None;
            ASSERT_EQ(WaitForSingleObject(late.reopened, 20000), WAIT_OBJECT_0) << "looked for again";
            // Until the service has taken the endpoint, a tone may still go to Beep.
            bool sounded = false;
            for (int i = 0; i < 100 && !sounded; ++i) {
                beeper.Play(600, 100);
                sounded = WaitForSingleObject(late.sounded, 100) == WAIT_OBJECT_0;
            }
            EXPECT_TRUE(sounded) << "a tone on the endpoint that turned up";
        }
        lines = standardError.Lines();
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("the tones are played by Beep"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("the tones sound"), std::string::npos) << lines[1];
}

// Run after run started while the endpoint hangs in opening: the first run's thread is left to it,
// the runs after it open no other and are silent (no Beep either), each saying so once; once the
// endpoint answers, all is let go, and the next run opens one of its own.
TEST(ToneRunner, RunsWhileTheEndpointHangsKeepOne) {
    Endpoint hanging;
    endpoint = &hanging;
    hanging.whenOpened = Endpoint::Fault::Absent;
    { sys::Beeper warmUp; } // what the first run of a process sets up for good (the timer's period)
    hanging.whenOpened = Endpoint::Fault::Hangs;
    ResetEvent(hanging.hung);
    hanging.looks = 0;
    constexpr int Runs = 10;
    StandardError standardError;
    const Held before;
    RunOneAfterAnotherWhileHung(Runs, [&] { WaitForSingleObject(hanging.hung, INFINITE); });
    const Held during;
    EXPECT_EQ(hanging.looks, 1);
    EXPECT_LE(during.threads, before.threads + 1);
    EXPECT_LE(during.handles, before.handles + 2);
    const std::vector<std::string> lines = standardError.Lines();
    ExpectEachSaidOnceItDoesNotAnswer(lines, Runs);

    hanging.whenOpened = Endpoint::Fault::None;
    SetEvent(hanging.resumed);
    EXPECT_EQ(WaitForSingleObject(hanging.closed, 20000), WAIT_OBJECT_0) << "the device let go at last";
    Held after;
    for (int i = 0; i < 2000 && (after.threads > before.threads || after.handles > before.handles); ++i) {
        Sleep(10);
        after = Held();
    }
    EXPECT_EQ(after.threads, before.threads) << "the thread left to the endpoint ended";
    EXPECT_LE(after.handles, before.handles);
    {
        sys::Beeper beeper;
        const sys::Tick tick{{12, 0, 11, 0}, {{1000, 6}}, 1};
        beeper.Play(tick.Second, tick.Tones[0]);
    }
    EXPECT_EQ(hanging.looks, 2) << "opened again once the endpoint answers";
    EXPECT_EQ(standardError.Lines().size(), lines.size()) << "nothing more said";
}

// The wall clock set, against its discipline's slewing and the tick of a clock before Windows 8,
// each between two of the service's passes 5 ms apart, and a reading of it preempted between the
// counter's readings (its width), which may look like a clock set but is not one.
TEST(ToneRunner, TellsTheClockSetFromItsSlewingAndItsTick) {
    const struct {
        const char* name;
        std::int64_t wallMovedNs; // while the counter moved 5 ms
        std::int64_t widthNs;     // of the second reading
        bool precise;
        bool set;
    } cases[] = {
        {"slewed", 5002500, 0, true, false},
        {"set 2 ms back", 3000000, 0, true, true},
        {"set a second on", 1005000000, 0, true, true},
        {"a tick of the old clock", 15600000, 0, false, false},
        {"no tick of the old clock", 0, 0, false, false},
        {"set a second back, old clock", -995000000, 0, false, true},
        {"preempted 3 ms after the wall clock", 5000000 - 1500000, 3000000, true, false},
        {"preempted 240 ms before the wall clock", 5000000 + 120000000, 240000000, true, false},
        {"set 10 ms back, preempted 3 ms", 5000000 - 10000000, 3000000, true, true},
    };
    for (const auto& c : cases) {
        const sys::win32::ClockReading before{{1767225600000000000, 1000000000}, 0};
        const sys::win32::ClockReading after{
            {before.clocks.realtimeNs + c.wallMovedNs, before.clocks.monotonicNs + 5000000}, c.widthNs};
        EXPECT_EQ(sys::win32::ClockWasSet(before, after, c.precise), c.set) << c.name;
    }
}

// The pair read again while something came between the counter's readings: the first narrow one
// is kept, or, where none is, the narrowest, its counter time the middle of its bracket.
TEST(ToneRunner, ReadsTheWallClockBetweenTwoCloseCounterReadings) {
    const struct {
        const char* name;
        std::vector<std::int64_t> counter; // in the order read: before, after, before, after, ...
        std::int64_t monotonicNs;
        std::int64_t widthNs;
        int wallReadings;
        int wallKept; // which of them
    } cases[] = {
        {"at once", {1000000, 1002000}, 1001000, 2000, 1, 1},
        {"preempted once", {1000000, 4000000, 4001000, 4003000}, 4002000, 2000, 2, 2},
        {"preempted each time",
         {0, 5000000, 5000000, 7000000, 7000000, 17000000, 17000000, 20000000},
         6000000,
         2000000,
         4,
         2},
    };
    for (const auto& c : cases) {
        std::size_t counterRead = 0;
        int wallRead = 0;
        const sys::win32::ClockReading reading =
            sys::win32::ReadTogether([&] { return c.counter.at(counterRead++); },
                                     [&] { return 1767225600000000000 + 1000000 * ++wallRead; });
        EXPECT_EQ(reading.clocks.monotonicNs, c.monotonicNs) << c.name;
        EXPECT_EQ(reading.widthNs, c.widthNs) << c.name;
        EXPECT_EQ(wallRead, c.wallReadings) << c.name;
        EXPECT_EQ(reading.clocks.realtimeNs, 1767225600000000000 + 1000000 * c.wallKept) << c.name;
    }
}
