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
// go at the run's end. It says on standard error, once each time it changes, whether the tones
// are silent (and why) or sound again. Each system's runner gives it what differs (System): the
// thread it runs on, the wake-up, the clocks, the notice of the clock being set, and the lock
// around the mailbox.
//
// A run's end does not wait for a device call that does not return: it leaves the thread inside
// it, with the device. The process keeps one such thread at most: a run that starts while it is
// still there opens no device beside the one that hangs, and is silent.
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
        // words where `tell` (not said already): returns whether to go on looking for one, once a
        // second.
        virtual bool OpenFailed(const std::string& error, bool tell) = 0;
        // A device opened, and the worker's tones go to it.
        virtual void Opened() {}

      protected:
        ~System() = default;
    };

    // Before a run's thread starts: false, said on standard error, while the thread an earlier run
    // left inside a device call is still in it. The run then has no thread and is silent.
    static bool MayStart();

    // On the service's thread: the whole run, until the worker's End has been served.
    void Run(System& system);

    // From any thread: where a device call has lasted over a second, says so, unless it was said
    // already.
    void TellIfUnanswered(std::int64_t monotonicNs);
    bool Finished() const { return state_ == State::Finished; }
    // The run's end leaves the thread inside a device call, and says so: false where the thread
    // has finished after all, and is to be joined.
    bool Leave();

  private:
    enum class Said { Nothing, Unanswered, Gone }; // what standard error last said of the device
    enum class State { Running, Left, Finished };

    void Tell(Said said, const char* line);
    void TellAnswered();

    std::atomic<std::int64_t> busySinceNs_{0}; // when the thread entered a device call; 0 outside one
    std::atomic<Said> said_{Said::Nothing};
    std::atomic<State> state_{State::Running};
};

} // namespace sys
