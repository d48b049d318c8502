#pragma once

#include "Clocks.h"
#include "ToneDevice.h"
#include "ToneMailbox.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace sys {

// The tone service's thread, the same on every system: it opens the device, hands the worker's
// calls to the service, keeps the stream fed, opens the device anew while it is lost, and lets it
// go at the run's end; it says once a run, on standard error, why the tones are silent. Each
// system's runner gives it what differs (System): the thread it runs on, the wake-up, the clocks,
// the notice of the clock being set, and the lock around the mailbox.
class ToneRun {
  public:
    class System {
      public:
        // The wall clock and the devices' monotonic clock, read together, once a pass.
        virtual Clocks Now() = 0;
        // The monotonic clock alone.
        virtual std::int64_t MonotonicNs() = 0;
        // Waits until the worker posts a call or `ns` have passed.
        virtual void Wait(std::int64_t ns) = 0;
        // Whether the wall clock was set since the last pass.
        virtual bool ClockWasSet(const Clocks& now) = 0;
        // Moves the worker's waiting calls out of the mailbox under its lock; `ended` where the run
        // is to end.
        virtual std::size_t Take(ToneMailbox::Call (&calls)[ToneMailbox::MaxCalls], bool& ended) = 0;
        // OpenToneDevice, as the system's runner links it.
        virtual std::unique_ptr<ToneDevice> Open(std::string& error) = 0;
        // No device at the run's start (`error`, one line, says why), said in the system's own
        // words where `tell` (nothing else was said this run): returns whether to go on looking for
        // one, once a second.
        virtual bool OpenFailed(const std::string& error, bool tell) = 0;
        // A device opened, and the worker's tones go to it.
        virtual void Opened() {}

      protected:
        ~System() = default;
    };

    // On the service's thread: the whole run, until the worker's End has been served.
    void Run(System& system);

    // From any thread: where a device call has lasted over a second (or, `ending`, the run's end had
    // to leave the thread inside one), says so, unless something was said already this run.
    void TellIfUnanswered(std::int64_t monotonicNs, bool ending);
    bool Finished() const { return finished_; }

  private:
    void Tell(const char* line);

    std::atomic<std::int64_t> busySinceNs_{0}; // when the thread entered a device call; 0 outside one
    std::atomic<bool> told_{false};
    std::atomic<bool> finished_{false};
};

} // namespace sys
