#include "Driver.h"

#include "Records.h"
#include "Unit1.h"

#include <chrono>
#include <thread>

namespace bench {

TBenchDriver::TBenchDriver(unsigned seconds, RunSpan& span) : TThread(true), seconds_(seconds), span_(span) {}

void TBenchDriver::Execute() {
    Synchronize(&TBenchDriver::StartRun);
    std::this_thread::sleep_for(std::chrono::seconds(seconds_));
    Synchronize(&TBenchDriver::StopRun);
    // The worker finishes the tick it is in (at most about 120 ms) before it reports its end.
    while (!ended_ && !Terminated()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Synchronize(&TBenchDriver::CheckEnded);
    }
    Synchronize(&TBenchDriver::CloseWindow);
}

void TBenchDriver::StartRun() {
    span_.startCpu = ReadCpuTimes();
    span_.startNs = RealtimeNs();
    Form1->Button1->Click();
}

void TBenchDriver::StopRun() {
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
