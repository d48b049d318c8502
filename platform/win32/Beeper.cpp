#include "Beeper.h"

#include "LocalFileTime.h"
#include "OpenToneDevice.h"
#include "ServiceClocks.h"
#include "TimerThrottling.h"
#include "ToneMailbox.h"
#include "ToneRun.h"

#include <windows.h>

#include <mmsystem.h> // after windows.h, which it needs

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace sys {

namespace {

constexpr std::int64_t NsPerMs = 1000000;
// How long the end of a run waits for the service's thread to let the device go: the drain, and a
// little for closing it. A thread still inside a device call then is left to finish on its own.
constexpr DWORD EndWaitMs = 250;

// How early the sleep before a deadline ends. Sleep wakes on the system's timer tick, 1 ms while a
// run lasts (see the constructor), so it returns up to a tick late, and later when the processor
// is busy: two ticks keep a late wake-up clear of the deadline. From there the counter is read
// until the deadline, without yielding, since a yield may hand the processor to another thread for
// a whole time slice; at most a few milliseconds of a processor per tone, which the clock thread's
// loop keeps busy anyway.
constexpr std::int64_t FinishMarginNs = 2 * NsPerMs;

void WaitUntil(std::int64_t deadlineNs) {
    const std::int64_t finishFrom = deadlineNs - FinishMarginNs;
    for (std::int64_t now = win32::CounterNs(); now < finishFrom; now = win32::CounterNs()) {
        const std::int64_t sleepMs = (finishFrom - now) / NsPerMs;
        if (sleepMs == 0)
            break;
        ::Sleep(static_cast<DWORD>(sleepMs));
    }
    while (win32::CounterNs() < deadlineNs) {
    }
}

// The multimedia class scheduler's "Audio" task for the service's thread (Vista on): its wake-ups
// then come on time on a busy machine. Looked up in System32's avrt.dll only, never beside the
// program or along the search path; it stays loaded for the program's life.
void RaiseToAudioPriority() {
    using SetCharacteristics = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 10 >= MAX_PATH)
        return;
    lstrcpyW(path + length, L"\\avrt.dll");
    const HMODULE avrt = LoadLibraryW(path);
    if (!avrt)
        return;
    const FARPROC set = GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW");
    DWORD task = 0;
    if (set)
        reinterpret_cast<SetCharacteristics>(reinterpret_cast<void (*)()>(set))(L"Audio", &task);
}

class Lock {
  public:
    explicit Lock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Lock() { LeaveCriticalSection(&section_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    CRITICAL_SECTION& section_;
};

} // namespace

// The tone service of one run, shared by the Beeper and the thread that owns the device: the
// worker's calls only post to the mailbox, under a lock that the thread never holds while it is in
// a device call, so an endpoint that does not answer holds up neither the ticks nor the run's end.
// Where WASAPI cannot be had (Windows XP, no audio endpoint, one that refuses the stream) the tones
// are played by Beep instead, at their edges, until an endpoint opens. While an endpoint an earlier
// run left hangs, the run has no thread and is silent: Beep, which goes through the same audio
// service on Windows 7 on, may hang as well.
struct Beeper::Service final : ToneRun::System {
    enum class Output { Opening, Device, Beep, Silent };

    Service() { InitializeCriticalSection(&lock); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service() {
        DeleteCriticalSection(&lock);
        if (wake)
            CloseHandle(wake);
    }

    static DWORD WINAPI Thread(void* shared);
    template <class Call> void Post(Call call) {
        bool posted = false;
        {
            const Lock hold(lock);
            posted = call(mailbox);
        }
        if (posted)
            SetEvent(wake);
    }

    Clocks Now() override {
        reading = win32::ReadClocksTogether();
        return reading.clocks;
    }
    std::int64_t MonotonicNs() override { return win32::CounterNs(); }
    void Wait(std::int64_t ns) override {
        WaitForSingleObject(wake, static_cast<DWORD>((ns + NsPerMs - 1) / NsPerMs));
    }
    bool ClockWasSet(const Clocks&) override {
        const bool set = last.clocks.monotonicNs != 0 && win32::ClockWasSet(last, reading, precise);
        last = reading;
        return set;
    }
    std::size_t Take(ToneMailbox::Call (&calls)[ToneMailbox::MaxCalls], bool& ended) override {
        const Lock hold(lock);
        ended = mailbox.Ended();
        return mailbox.Take(calls);
    }
    std::unique_ptr<ToneDevice> Open(std::string& error) override { return OpenToneDevice(error); }
    // Beep until an endpoint turns up (headphones plugged in, a sound server started): the run
    // looks for one once a second, as it does for one lost, and its tones go to it from then on.
    bool OpenFailed(const std::string& error, bool tell) override {
        output = Output::Beep;
        if (tell)
            std::fprintf(stderr, "orvantic: no sound from %s; the tones are played by Beep\n", error.c_str());
        return true;
    }
    void Opened() override { output = Output::Device; }

    CRITICAL_SECTION lock; // the mailbox's
    ToneMailbox mailbox;
    const HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = nullptr;
    std::atomic<Output> output{Output::Opening};
    win32::ClockReading reading; // this pass's, which Now returned
    win32::ClockReading last;
    const bool precise = SystemFileTimeIsPrecise();
    ToneRun run;
};

// The thread holds its own share of the service, so that one left to finish a device call after
// the run has ended still finds it.
DWORD WINAPI Beeper::Service::Thread(void* shared) {
    const std::unique_ptr<std::shared_ptr<Service>> service(static_cast<std::shared_ptr<Service>*>(shared));
    RaiseToAudioPriority();
    (*service)->run.Run(**service);
    return 0;
}

// While a run lasts, pauses keep to the millisecond rather than to the scheduler's tick, also
// while the window is out of sight.
Beeper::Beeper() {
    ::win32::KeepTimersPrecise();
    timeBeginPeriod(1);
    try {
        auto service = std::make_shared<Service>();
        if (!ToneRun::MayStart()) {
            service->output = Service::Output::Silent;
            service_ = std::move(service);
            return;
        }
        if (!service->wake)
            return;
        auto* share = new std::shared_ptr<Service>(service);
        service->thread = CreateThread(nullptr, 0, &Service::Thread, share, 0, nullptr);
        if (!service->thread) {
            delete share;
            return;
        }
        service_ = std::move(service);
    } catch (...) {
        // Out of memory: the tones are played by Beep.
    }
}

Beeper::~Beeper() {
    if (service_ && service_->thread) {
        service_->Post([](ToneMailbox& mailbox) {
            mailbox.End();
            return true;
        });
        // A thread left inside a device call lets the device go, and the service, when it returns.
        if (WaitForSingleObject(service_->thread, EndWaitMs) != WAIT_OBJECT_0)
            service_->run.Leave();
        CloseHandle(service_->thread);
    }
    timeEndPeriod(1);
}

void Beeper::Schedule(const Tick& next) noexcept {
    if (!service_ || service_->output == Service::Output::Beep || service_->output == Service::Output::Silent)
        return;
    service_->Post([&](ToneMailbox& mailbox) { return mailbox.Schedule(next); });
    service_->run.TellIfUnanswered(win32::CounterNs());
}

// Beep offers no way to start a tone at a given moment: there, each tone starts when it is played.
// The counter is read once: for the tone's end, and for the service, which may hear of the tone
// only once a device call has returned.
void Beeper::Play(const TimeOfDay& second, const Tone& tone) noexcept {
    const std::int64_t reachedNs = win32::CounterNs();
    const std::int64_t deadline = reachedNs + tone.Ms * NsPerMs;
    if (!service_ || service_->output == Service::Output::Beep)
        Beep(tone.Hz, tone.Ms);
    else if (service_->output != Service::Output::Silent)
        service_->Post([&](ToneMailbox& mailbox) { return mailbox.Reach(second, tone, reachedNs); });
    // Wine's Beep, and that of Windows editions without a beeper, returns at once: the tone's
    // length is the pulse width, so the rest of it is waited out here.
    WaitUntil(deadline);
}

// The failure pattern comes at a run's start, often before the device plays: until it does, Beep.
void Beeper::Play(unsigned hz, unsigned milliseconds) noexcept {
    const std::int64_t deadline = win32::CounterNs() + std::int64_t{milliseconds} * NsPerMs;
    if (!service_ || service_->output == Service::Output::Beep ||
        service_->output == Service::Output::Opening)
        Beep(hz, milliseconds);
    else if (service_->output == Service::Output::Device)
        service_->Post([&](ToneMailbox& mailbox) { return mailbox.PlayNow({hz, milliseconds}); });
    WaitUntil(deadline);
}

} // namespace sys
