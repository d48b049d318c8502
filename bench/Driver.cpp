#include "Driver.h"

#include "BusyProcesses.h"
#include "Floor.h"
#include "Phase.h"
#include "PollWorker.h"
#include "Records.h"
#include "Unit1.h"

#include <chrono>
#include <thread>
#include <utility>

namespace bench {

namespace {

// How often the driver looks whether the run is over or the window closed: seldom during the run,
// which it should disturb as little as a sleeping program would; often at its end, which is near.
constexpr auto RunStep = std::chrono::milliseconds(100);
constexpr auto EndStep = std::chrono::milliseconds(10);

} // namespace

TBenchDriver::TBenchDriver(unsigned seconds, std::vector<Phase>& phases)
    : TThread(true), seconds_(seconds), phases_(phases) {}

void TBenchDriver::Execute() {
    for (Phase& phase : phases_) {
        if (Terminated())
            break;
        Measure(phase);
    }
    Synchronize(&TBenchDriver::CloseWindow);
}

void TBenchDriver::Measure(Phase& phase) {
    const BusyProcesses load(phase.busyProcesses);
    ReserveFor(seconds_);
    phase.floor = MeasureFloor();
    span_ = RunSpan{};
    span_.busyProcesses = load.Count();
    ended_ = false;
    IdleWakeUps idleWakeUps(seconds_);
    {
        const PollWorker poll;
        Run();
    }
    idleWakeUps.End();
    if (!ended_ && span_.startNs != 0) {
        // Closed by a termination signal: the class library stops the worker and no longer runs
        // what this thread hands the main thread, so the end is taken here.
        span_.cutShort = true;
        span_.endNs = RealtimeNs();
        span_.endCpu = ReadCpuTimes();
    }
    phase.span = span_;
    if (!ended_)
        return;
    MeasureFloorAgain(phase.floor);
    const std::pair<FloorPart*, std::vector<double>> idleParts[] = {
        {&phase.floor.idleReport, idleWakeUps.ReportUs()},
        {&phase.floor.idleBack, idleWakeUps.BackUs()},
        {&phase.floor.idleRoundTrip, idleWakeUps.RoundTripUs()}};
    for (const auto& [part, samplesUs] : idleParts) {
        part->samplesUs = samplesUs;
        part->us = Summarize(samplesUs);
    }
    phase.figures = Analyse(seconds_, phase.span, phase.floor);
}

void TBenchDriver::Run() {
    Synchronize(&TBenchDriver::StartRun);
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    while (std::chrono::steady_clock::now() < stop && !Terminated())
        std::this_thread::sleep_for(RunStep);
    Synchronize(&TBenchDriver::StopRun);
    // The worker finishes the tick it is in (at most about 120 ms) before it reports its end.
    while (!ended_ && !Terminated()) {
        std::this_thread::sleep_for(EndStep);
        Synchronize(&TBenchDriver::CheckEnded);
    }
}

void TBenchDriver::StartRun() {
    span_.startCpu = ReadCpuTimes();
    span_.startNs = RealtimeNs();
    Form1->Button1->Click();
}

void TBenchDriver::StopRun() {
    span_.stopNs = RealtimeNs();
    Form1->Button1->Click();
}

void TBenchDriver::CheckEnded() {
    if (Form1->ClockThread)
        return;
    span_.endNs = RealtimeNs();
    span_.endCpu = ReadCpuTimes();
    ended_ = true;
}

void TBenchDriver::CloseWindow() {
    Form1->Close();
}

} // namespace bench
