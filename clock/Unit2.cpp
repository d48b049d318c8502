#include "Unit2.h"

#include "Beeper.h"
#include "ClockTrust.h"
#include "EdgePath.h"
#include "LocalTime.h"
#include "PortAccess.h"
#include "Sleep.h"
#include "Ticks.h"
#include "Unit1.h"

#include <cstdio>

namespace {

constexpr short PulseHigh = 1; // D0 high, D1-D7 low
constexpr short PulseLow = 0;

void PlayFailurePattern(sys::Beeper& beeper) {
    beeper.Play(600, 100);
    sys::Sleep(50);
    beeper.Play(600, 100);
    sys::Sleep(50);
    beeper.Play(500, 100);
}

// Fetches Out32's first two cache lines without running them, so that a second later the write is
// not held up by fetching its code again (figures in bench/README.md).
void KeepAtHand(Out32Proc out32) {
    constexpr int CacheLineBytes = 64; // on every x86 processor
    const char* entry = reinterpret_cast<const char*>(out32);
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + CacheLineBytes);
}

void Sound(sys::Beeper& beeper, const sys::Tick& tick) {
    for (unsigned i = 0; i < tick.Count; ++i)
        beeper.Play(tick.Second, tick.Tones[i]);
}

} // namespace

EDGE_PATH void TClockThread::Execute() {
    const PortAccess port = Acquire([this] { return Terminated(); });
    sys::Beeper beeper;
    if (!port.Available()) {
        // Stopped while waiting for a busy port: the user is not waiting for the verdict.
        if (!Terminated()) {
            PlayFailurePattern(beeper);
            failure_ = port.Failure;
            Synchronize(&TClockThread::ShowFailure);
        }
    } else {
        SayClockTrust();
        TimeOfDay now = sys::LocalTime();
        std::uint16_t lastMinute = now.Minute;
        std::uint16_t lastSecond = now.Second;
        // Each tick is scheduled after the tick before it, so that the tone service can have its
        // tones sound at its second; the pass that finds no tick does no more than before.
        beeper.Schedule(NextTick(sys::NextLocalSecond(), lastMinute, lastSecond));
        for (;;) {
            // Here rather than before the sleep, whose processor other threads may have used meanwhile.
            KeepAtHand(port.Out32);
            now = sys::LocalTime();
            if (now.Minute != lastMinute) {
                lastMinute = now.Minute;
                port.Out32(PortArgument(port.DataPort), PulseHigh);
                Synchronize(&TClockThread::ShowLatency);
                Sound(beeper, MinuteTick(now));
                port.Out32(PortArgument(port.DataPort), PulseLow);
                beeper.Schedule(NextTick(sys::NextLocalSecond(), lastMinute, lastSecond));
            } else if (now.Second != lastSecond) {
                lastSecond = now.Second;
                port.Out32(PortArgument(port.DataPort), PulseHigh);
                Synchronize(&TClockThread::ShowLatency);
                Sound(beeper, SecondTick(now));
                port.Out32(PortArgument(port.DataPort), PulseLow);
                beeper.Schedule(NextTick(sys::NextLocalSecond(), lastMinute, lastSecond));
            }
            if (Terminated())
                break;
            sys::Sleep(0);
        }
    }
}

// Runs once Execute has ended, by which time its port and sound device are free again, so the
// window may start the next run at once.
void TClockThread::DoTerminate() {
    Synchronize(&TClockThread::NotifyDone);
}

// The library frees an ended worker on the main thread. Where the program is ending, the end
// notification never ran (Windows ends the session from inside the window procedure, and input
// queued before may still reach the button): the window must not keep a worker that is gone.
TClockThread::~TClockThread() {
    if (Form1 && Form1->ClockThread == this)
        Form1->ClockThreadDone();
}

void TClockThread::ShowLatency() {
    Form1->StatusBar1->SetPanelText(0, LatencyText(sys::LocalTime().Millisecond));
}

// Without it the window would go on saying "Running" while nothing runs.
void TClockThread::ShowFailure() {
    Form1->StatusBar1->SetPanelText(0, failure_.Summary.empty() ? "No port" : failure_.Summary);
    Form1->StatusBar1->SetHint(failure_.Reason);
}

// The ticks are only as true as the clock they follow, which the latency report cannot show: the
// system's word on it, once a run, before the first tick.
void TClockThread::SayClockTrust() {
    clockTrust_ = sys::ClockTrust();
    std::fprintf(stderr, "orvantic: %s\n", clockTrust_.c_str());
    Synchronize(&TClockThread::ShowClockTrust);
}

void TClockThread::ShowClockTrust() {
    Form1->StatusBar1->SetHint(clockTrust_);
}

// The clock's state holds for the run it was read for.
void TClockThread::NotifyDone() {
    if (!clockTrust_.empty())
        Form1->StatusBar1->SetHint("");
    Form1->ClockThreadDone();
}

int LatencyMs(std::uint16_t millisecond) {
    return millisecond < 500 ? millisecond : millisecond - 1000;
}

std::string LatencyText(std::uint16_t millisecond) {
    char text[32];
    std::snprintf(text, sizeof text, "Latecy: %d ms", LatencyMs(millisecond));
    return text;
}
