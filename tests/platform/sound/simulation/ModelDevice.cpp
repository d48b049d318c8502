/*
 * Models playback on a simulated clock: segments_ ties stream frames to times, so the frame
 * sounding at a moment, or the moment of a frame, follows from an anchor and a constant rate. The
 * service's calls enter the world first, which may hold the thread, and read the time after that.
 * Position gives what has really sounded, Reported the coarser and later figure the service is
 * shown. When a playing stream closes, restarts or breaks, its remaining sound has to pass through
 * Hear while frames_ and segments_ still describe it.
 */
#include "ModelDevice.h"

#include "Trace.h"

#include <algorithm>
#include <cmath>

// A 48000 Hz card at 100 ppm plays 48004.8 frames a second, so framesPerNs_ is 4.80048e-5.
ModelDevice::ModelDevice(DeviceWorld& world, const Card& card, int id)
    : world_(world), card_(card), id_(id),
      framesPerNs_(card.rate * (1.0 + static_cast<double>(card.ppm) / 1e6) / 1e9), openedNs_(world.Now()),
      ear_(card.rate) {
    world_.Opened(this);
}

// CheckDry goes first so that a stream already dry on a breaking card is recorded as Broken, not
// Closed.
ModelDevice::~ModelDevice() {
    world_.Enter();
    CheckDry();
    if (started_ && !broken_)
        Hear(static_cast<std::int64_t>(Position(world_.Now())), true, HeardTone::Cut::Closed);
    Trace(world_.Now(), "device %d closed", id_);
    world_.Closed(this);
}

// May run past written_, which is how CheckDry and Write recognise a dry stream. Until the last
// anchor's time it stays at that anchor's frame, so an anchor set in the future makes the stream
// stand.
double ModelDevice::Unclipped(std::int64_t ns) const {
    if (!started_)
        return 0;
    const Segment& last = segments_.back();
    if (ns <= last.ns)
        return static_cast<double>(last.frame);
    return static_cast<double>(last.frame) + static_cast<double>(ns - last.ns) * framesPerNs_;
}

double ModelDevice::Position(std::int64_t ns) const {
    return std::min(Unclipped(ns), static_cast<double>(written_));
}

// Searches back from the newest anchor: a pause adds a second anchor for the same frame, and the
// later one says when it sounds. The stream must have started, or segments_ is empty.
std::int64_t ModelDevice::TimeOf(std::int64_t frame) const {
    auto segment = segments_.rbegin();
    while (segment + 1 != segments_.rend() && segment->frame > frame)
        ++segment;
    return segment->ns +
           static_cast<std::int64_t>(static_cast<double>(frame - segment->frame) / framesPerNs_);
}

// Hashed from step and device id, not drawn at random, so a step asked about again has the same
// lateness, from 0 to jitterNs inclusive.
std::int64_t ModelDevice::Jitter(std::int64_t step) const {
    if (card_.jitterNs == 0)
        return 0;
    std::uint64_t z =
        static_cast<std::uint64_t>(step) * 0x9e3779b97f4a7c15ull + static_cast<std::uint64_t>(id_);
    z = (z ^ (z >> 31)) * 0xbf58476d1ce4e5b9ull;
    return static_cast<std::int64_t>((z ^ (z >> 29)) % static_cast<std::uint64_t>(card_.jitterNs + 1));
}

// The last step whose report has come by then: steps are seen a little after their frames sounded.
std::int64_t ModelDevice::Reported(std::int64_t ns) const {
    std::int64_t step = static_cast<std::int64_t>(Position(ns)) / card_.step;
    // With steps of 480 and 1000 frames sounded, step 2 (frame 960) is tried first; while its
    // report is outstanding, step 1 (frame 480) is tried.
    while (step > 0 && TimeOf(step * card_.step) + Jitter(step) > ns)
        --step;
    return std::min(step * card_.step, written_);
}

void ModelDevice::CheckDry() {
    if (!started_ || broken_ || Unclipped(world_.Now()) < static_cast<double>(written_))
        return;
    if (card_.dryBreaks) {
        world_.RanDry();
        Hear(written_, true, HeardTone::Cut::Broken);
        broken_ = true;
    }
}

sys::DeviceStatus ModelDevice::Status() {
    world_.Enter();
    CheckDry();
    sys::DeviceStatus status;
    if (broken_) {
        status.broken = true;
        return status;
    }
    const std::int64_t now = world_.Now();
    if (!started_) {
        status.writable = static_cast<long>(std::max<std::int64_t>(0, card_.buffer - written_));
        return status;
    }
    status.timed = card_.timed;
    status.delay = static_cast<long>(written_ - Reported(now));
    status.stampNs = now;
    // Hands out the previous call's timing and stores this one. A stamp taken at 100 with offset
    // 50 and read at offset 60 becomes 90, so a wall clock step between calls shifts it.
    if (card_.wallStamped) {
        if (timingNs_ >= 0) {
            status.delay = static_cast<long>(written_ - timingFrame_);
            status.stampNs = timingNs_ + timingOffsetNs_ - world_.WallOffset();
        }
        timingNs_ = now;
        timingFrame_ = Reported(now);
        timingOffsetNs_ = world_.WallOffset();
    }
    status.writable = std::max(0L, card_.buffer - status.delay);
    return status;
}

long ModelDevice::Write(const std::int16_t* frames, long count) {
    world_.Enter();
    CheckDry();
    if (broken_)
        return -1;
    const std::int64_t now = world_.Now();
    const std::int64_t queued = started_ ? written_ - Reported(now) : written_;
    const long taken =
        static_cast<long>(std::min<std::int64_t>(count, std::max<std::int64_t>(0, card_.buffer - queued)));
    if (taken <= 0)
        return 0;
    // Reached only by cards that wait, as CheckDry has just broken the others. The anchor needs
    // written_ before the new frames are added, so that the first of them sounds now.
    if (started_ && Unclipped(now) >= static_cast<double>(written_)) {
        segments_.push_back({written_, now}); // it waited, dry, and plays on from now
        world_.RanDry();
        world_.Disturbed();
    }
    frames_.insert(frames_.end(), frames, frames + taken);
    written_ += taken;
    if (!started_ && written_ >= card_.startThreshold) {
        started_ = true;
        segments_.assign(1, {0, now});
    }
    return taken;
}

long ModelDevice::Rewind(long frames) {
    world_.Enter();
    CheckDry();
    if (broken_ || !card_.rewindable)
        return 0;
    // At position 479.3 with a rewindSafety of 48 the limit is 528, so of 1920 written frames at
    // most 1392 come back. Before the start all of them can.
    const std::int64_t limit =
        started_ ? static_cast<std::int64_t>(std::ceil(Position(world_.Now()))) + card_.rewindSafety : 0;
    const std::int64_t taken = std::clamp<std::int64_t>(written_ - limit, 0, frames);
    written_ -= taken;
    frames_.resize(static_cast<std::size_t>(written_ - base_));
    return static_cast<long>(taken);
}

bool ModelDevice::Restart() {
    world_.Enter();
    Trace(world_.Now(), "device %d restarts%s", id_, lost_ ? ": it cannot" : "");
    if (lost_)
        return false;
    CheckDry();
    if (started_ && !broken_)
        Hear(static_cast<std::int64_t>(Position(world_.Now())), true, HeardTone::Cut::Restarted);
    started_ = broken_ = false;
    written_ = base_ = 0;
    // Otherwise the next wall-stamped status would measure its delay from a frame of the discarded
    // stream.
    timingNs_ = -1;
    frames_.clear();
    segments_.clear();
    ear_.NewStream();
    return true;
}

void ModelDevice::Listen() {
    CheckDry();
    if (started_ && !broken_)
        Hear(static_cast<std::int64_t>(Position(world_.Now())), false, HeardTone::Cut::No);
}

void ModelDevice::Stand(std::int64_t ns) {
    CheckDry();
    if (!started_ || broken_)
        return;
    const auto frame = static_cast<std::int64_t>(Position(world_.Now()));
    // Pauses add up: standing until 50 ms, a further 30 ms asked for at 20 ms ends at 80 ms.
    segments_.push_back({frame, std::max(world_.Now(), TimeOf(frame)) + ns});
}

void ModelDevice::JumpOn(std::int64_t ns) {
    CheckDry();
    if (!started_ || broken_)
        return;
    // Tones up to here must be heard before Skip moves the ear's cursor past them.
    Listen();
    const auto frame = std::min(
        written_, static_cast<std::int64_t>(Position(world_.Now()) + static_cast<double>(ns) * framesPerNs_));
    segments_.push_back({frame, world_.Now()});
    ear_.Skip(frame); // the frames jumped over never sound
}

void ModelDevice::Break() {
    CheckDry();
    if (broken_)
        return;
    if (started_)
        Hear(static_cast<std::int64_t>(Position(world_.Now())), true, HeardTone::Cut::Broken);
    broken_ = true;
}

void ModelDevice::Hear(std::int64_t heard, bool ended, HeardTone::Cut why) {
    found_.clear();
    ear_.Listen(frames_, base_, heard, ended, found_);
    for (const Ear::Found& found : found_) {
        // Only a tone reaching the very end of an ended stream takes the reason given; one cut
        // earlier was overwritten.
        const bool cutHere = ended && found.start + found.length == heard;
        world_.Heard({id_, found.tone, TimeOf(found.start), found.length,
                      TimeOf(found.start + found.length - 1) + static_cast<std::int64_t>(1 / framesPerNs_),
                      found.whole,
                      found.whole ? HeardTone::Cut::No
                      : cutHere   ? why
                                  : HeardTone::Cut::Overwritten,
                      found.fragment});
    }
    // What has been heard is let go, keeping a little for the leading silence of a tone's samples.
    const std::int64_t keepFrom = ear_.Cursor() - 1024;
    // Erasing in large blocks avoids moving the remaining frames at every call; base_ advances by
    // the number erased, keeping frames_[0] at frame base_.
    if (keepFrom - base_ > 65536) {
        frames_.erase(frames_.begin(), frames_.begin() + (keepFrom - base_));
        base_ = keepFrom;
    }
}
