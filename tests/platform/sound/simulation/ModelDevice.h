#pragma once

#include "Ear.h"
#include "ToneDevice.h"

#include <cstdint>
#include <vector>

// What a sound card and its driver are like: the same for every stream opened on it.
struct Card {
    unsigned rate = 48000;
    long buffer = 1920;
    long period = 480;
    long step = 1;             // frames by which the position it reports moves
    std::int64_t jitterNs = 0; // how late after its frames have sounded a step is reported, at most
    std::int64_t ppm = 0;      // how much faster than the monotonic clock it plays
    bool timed = true;         // whether it gives a delay and a timestamp
    bool rewindable = true;
    long rewindSafety = 0;   // frames past what plays that it will not give back
    long startThreshold = 1; // frames written before the stream starts playing
    bool dryBreaks = true;   // a stream that runs dry breaks (ALSA); else it waits (a server)
    // Its statuses are a sound server's timing, one call old, stamped by the wall clock and moved
    // onto the monotonic clock by the offset between the two at the call that reads them.
    bool wallStamped = false;
};

// A heard tone, as the model's truth knows it.
struct HeardTone {
    int device;
    int tone; // into Ear::Tones, or Ear::Unknown
    std::int64_t onsetNs;
    std::int64_t lengthFrames;
    // When its last frame had sounded: later than its length after its onset where the stream
    // waited, dry, in the middle of it.
    std::int64_t endNs;
    bool whole;
    // No: whole; Closed: the device was closed; Restarted: the service threw the stream away; Broken:
    // the stream stopped by itself; Overwritten: other frames followed the tone's first ones.
    enum class Cut { No, Closed, Restarted, Broken, Overwritten } cut;
    bool fragment; // the rest of a tone whose start another sound overwrote
};

// What a device needs of the simulated world.
class DeviceWorld {
  public:
    virtual std::int64_t Now() const = 0;
    virtual std::int64_t WallOffset() const = 0; // the wall clock less the monotonic clock, now
    // Each device call: a hung server holds the calling thread here until it answers again.
    virtual void Enter() = 0;
    virtual void Heard(const HeardTone& tone) = 0;
    // The stream lost time by itself (it ran dry and waited): where its second falls is learnt anew.
    virtual void Disturbed() = 0;
    // The stream ran dry: it broke or waited for frames.
    virtual void RanDry() = 0;
    virtual void Opened(class ModelDevice* device) = 0;
    virtual void Closed(class ModelDevice* device) = 0;

  protected:
    ~DeviceWorld() = default;
};

// A sound device with a clock of its own and a record of what really sounds when: its position
// moves in steps reported a little late, it plays a little fast or slow, its stream may stand, jump
// on, break, run dry or be lost with its card.
class ModelDevice final : public sys::ToneDevice {
  public:
    ModelDevice(DeviceWorld& world, const Card& card, int id);
    ~ModelDevice() override;

    unsigned Rate() const override { return card_.rate; }
    long BufferFrames() const override { return card_.buffer; }
    long PeriodFrames() const override { return card_.period; }
    sys::DeviceStatus Status() override;
    long Write(const std::int16_t* frames, long count) override;
    long Rewind(long frames) override;
    bool Restart() override;

    // The world's side, between the service's calls.
    void Listen();                // hears what has sounded by now
    void Stand(std::int64_t ns);  // plays nothing for that long (its server held up, a longer route)
    void JumpOn(std::int64_t ns); // moved to a route with less delay: skips ahead
    void Break();                 // stops by itself
    void Lose() {
        lost_ = true;
        Break();
    } // its card is gone: it never starts again
    int Id() const { return id_; }
    const Card& Of() const { return card_; }
    std::int64_t StartedNs() const { return started_ ? segments_.front().ns : -1; }
    std::int64_t OpenedNs() const { return openedNs_; }

  private:
    struct Segment {
        std::int64_t frame;
        std::int64_t ns; // when that frame sounds
    };
    double Unclipped(std::int64_t ns) const;
    double Position(std::int64_t ns) const; // frames sounded by then, the stream standing once dry
    std::int64_t Jitter(std::int64_t step) const;
    std::int64_t Reported(std::int64_t ns) const;
    std::int64_t TimeOf(std::int64_t frame) const;
    void CheckDry();
    void EndStream(HeardTone::Cut why);
    void Hear(std::int64_t heard, bool ended, HeardTone::Cut why);

    DeviceWorld& world_;
    const Card card_;
    const int id_;
    const double framesPerNs_;
    const std::int64_t openedNs_;
    Ear ear_;
    bool started_ = false;
    bool broken_ = false;
    bool lost_ = false;
    std::int64_t written_ = 0;
    std::int64_t base_ = 0; // frames_[0] is the stream's frame base_
    std::vector<std::int16_t> frames_;
    std::vector<Segment> segments_;
    std::vector<Ear::Found> found_;
    std::int64_t timingNs_ = -1; // the server's last timing: when, the frame it reported, the offset then
    std::int64_t timingFrame_ = 0;
    std::int64_t timingOffsetNs_ = 0;
};
