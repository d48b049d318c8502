#pragma once

#include "LocalTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A simulated clock, sound output and parallel port, linked into tests in place of the real ones.
// Time is simulated: each clock reading advances it by one millisecond, each tone and pause by its
// length. Everything the program does to the outside world is written to an event log:
//   "out 888 1"     a port write (address, value)
//   "report 7"      a clock reading on the main thread (the latency report) and its millisecond
//   "tone 1000/60"  a tone (hz/ms)
//   "next 12:00:42 1000/60"  the next tick scheduled with the tone service: its second and tones
//   "pause 50"      a sleep longer than zero
namespace sim {

struct ClockJump {
    long long atMs; // simulated time since the start at which the clock is set
    TimeOfDay to;
};

struct Script {
    // The clock starts at start and, after runMs of simulated time, stands still.
    Script(TimeOfDay start, long long runMs) : start(start), runMs(runMs) {}
    Script& JumpAt(long long atMs, TimeOfDay to) {
        jumps.push_back({atMs, to});
        return *this;
    }
    // No port access, for the reason given: the summary for the panel and the sentence.
    Script& WithoutPort(std::string summary = "No port: none", std::string reason = "No port at all") {
        portAvailable = false;
        failureSummary = std::move(summary);
        failureReason = std::move(reason);
        return *this;
    }
    // The system shows its port's data register at this address.
    Script& WithPortAt(std::uint16_t address) {
        portAddress = address;
        return *this;
    }
    // Another program holds the port: Acquire waits until the worker is asked to stop.
    Script& WithBusyPort() {
        portBusy = true;
        return *this;
    }
    // The worker waits inside this tone (counted from 0) until Release().
    Script& HoldAtTone(int tone) {
        holdAtTone = tone;
        return *this;
    }
    // The worker's first clock reading from atMs on raises std::system_error, as the system might.
    Script& FailingClockAt(long long atMs) {
        clockFailsAt = atMs;
        return *this;
    }
    // Runs on the main thread at each report.
    Script& OnReport(std::function<void()> action) {
        onReport = std::move(action);
        return *this;
    }
    // What the system says of its clock when a run asks.
    Script& WithClockTrust(std::string sentence) {
        clockTrust = std::move(sentence);
        return *this;
    }

    TimeOfDay start;
    long long runMs;
    std::vector<ClockJump> jumps;
    bool portAvailable = true;
    std::uint16_t portAddress = 0x378;
    std::string failureSummary;
    std::string failureReason;
    bool portBusy = false;
    int holdAtTone = -1;
    long long clockFailsAt = -1;
    std::function<void()> onReport;
    std::string clockTrust = "Clock synchronized: simulated";
};

void Start(Script script);
std::vector<std::string> Events();

bool Finished();       // the clock has reached runMs and stands still
int MostPortHolders(); // the most workers that held the port at one time since Start
bool Holding();        // the worker waits inside tone holdAtTone
bool WaitingForPort(); // the worker waits in Acquire for a busy port
void Release();

} // namespace sim
