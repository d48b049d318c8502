#pragma once

#include "ModelDevice.h"
#include "Random.h"
#include "Rules.h"
#include "Runner.h"
#include "WallClock.h"
#include "Worker.h"
#include "Zone.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One seed's world: a machine with its card and sound server, its wall clock and zone, and a user
// who starts and stops runs for a few simulated minutes while clocks are set, streams move, break
// and hang. Time is simulated: the world goes to the next thing that happens, and between two such
// moments nothing moves.
class World final : public DeviceWorld {
  public:
    World(std::uint64_t seed, const std::vector<Zone>& zones, std::int64_t spanNs, Rules& rules);
    ~World();

    void Simulate();
    std::int64_t Runs() const { return runs_; }
    std::int64_t Steps() const { return steps_; }
    std::int64_t DryRuns() const { return dryRuns_; }
    std::int64_t SimulatedNs() const { return simulatedNs_; }
    std::string Describe() const; // the machine and its weather, for a replay

    // For the runner and the worker.
    std::int64_t Now() const override { return now_; }
    std::int64_t WallOffset() const override { return wall_.At(now_) - now_; }
    std::int64_t Wall(std::int64_t monotonicNs) const { return wall_.At(monotonicNs); }
    bool LeapSecondAhead() const { return leapSecondNs_ >= 0; }
    std::int64_t WakeLatencyNs() { return random_.Between(5000, 80000); }
    std::int64_t HeldUpNs();
    std::int64_t ServerAnswersAt() const { return serverHungUntilNs_; }
    std::unique_ptr<sys::ToneDevice> OpenDevice(Runner& runner, std::string& error);
    void Active(Runner* runner) { active_ = runner; }
    // On the service's thread, at the end of a pass: the world's step is completed, and where nothing
    // else happens before `ns`, time moves on to it; false where the thread is to park instead.
    bool PassTo(std::int64_t ns);
    const Zone& CurrentZone() const { return *zone_; }
    const Zone* FormerZone(std::int64_t monotonicNs) const; // the zone before a change, for a while after it
    Random& Chance() { return random_; }
    const WallClock& CurrentWall() const { return wall_; }
    void NoteEndTaken(int run);
    std::int64_t Step() const { return steps_; }

    // DeviceWorld.
    void Enter() override;
    void Heard(const HeardTone& tone) override;
    void Disturbed() override;
    void RanDry() override { ++dryRuns_; }
    void Opened(ModelDevice* device) override;
    void Closed(ModelDevice* device) override;

  private:
    struct Weather {
        double eventsPerHour = 0;
        double callHangs = 0; // chance that a device call hangs for a while
        double heldUp = 0;    // chance that the service's thread is held up on waking
        double openHangs = 0;
    };

    void ChooseMachine();
    void ChooseStart();
    void StartRun();
    void EndWait();
    void Happen(); // one of the world's events
    void ClockSet(std::int64_t deltaNs);
    std::int64_t LeapAt() const;
    void ResumeRunners();
    void ListenAll();
    void Release();
    std::int64_t NextNs() const;

    const std::uint64_t seed_;
    Random random_;
    const std::vector<Zone>& zones_;
    const Zone* zone_;
    const Zone* formerZone_ = nullptr;
    std::int64_t zoneChangedNs_ = -1;
    const std::int64_t spanNs_;
    Rules& rules_;
    WallClock wall_{0};
    Card card_;
    Weather weather_;
    std::int64_t now_ = 0;
    std::int64_t startNs_ = 0;
    std::int64_t steps_ = 0;
    std::int64_t dryRuns_ = 0;
    std::int64_t runs_ = 0;
    std::int64_t simulatedNs_ = 0;
    std::int64_t leapSecondNs_ = -1; // the midnight (wall clock) at which a leap second is inserted
    std::int64_t serverHungUntilNs_ = 0;
    std::int64_t cardLostUntilNs_ = 0;
    std::int64_t nextRunNs_ = 0;
    std::int64_t nextEventNs_ = 0;
    std::int64_t runStartNs_ = 0;
    std::int64_t endPostedNs_ = -1;
    std::int64_t endPollNs_ = -1;
    int deviceIds_ = 0;
    Runner* active_ = nullptr;
    std::unique_ptr<Runner> runner_;
    std::unique_ptr<Worker> worker_;
    std::vector<std::unique_ptr<Runner>> leftBehind_;
    std::map<int, ModelDevice*> devices_;
    std::map<int, int> deviceRun_;
};
