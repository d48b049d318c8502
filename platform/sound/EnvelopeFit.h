#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {

// A stream's line (where it stands and how fast it plays) from its position reports over a window
// of time. Each report names a frame that had sounded by its stamp, never one still to sound, and
// lags by however far the device's position had yet to step, or how long ago the step was first
// seen: the true line runs on or above every report, and the reports that lag least are its upper
// envelope. Of the lines that no report lies above, the one taken is the lowest at the window's
// middle: the edge of the reports' upper convex hull that spans the middle. Its ends are reports
// far apart that lag little, so its rate comes out better the longer the window and the more
// steps it saw, where a line through the newest report alone is a whole step out.
class EnvelopeFit {
  public:
    EnvelopeFit(unsigned rate, std::int64_t windowNs);

    void Clear();
    bool Empty() const { return count_ == 0; }
    // A report newer than any before it.
    void Add(std::int64_t stampNs, std::int64_t frame);

    // The frame the line puts at that moment.
    std::int64_t FrameAt(std::int64_t ns) const;
    std::int64_t SpanNs() const;

  private:
    // Within a slice of the window the line's rate makes no difference worth keeping two reports
    // for: each keeps only the one furthest on, so the window holds a fixed number of them.
    static constexpr std::size_t Slices = 128;
    static constexpr std::size_t Capacity = Slices + 1; // a window's slices, the oldest and newest in part
    struct Report {
        std::int64_t ns;
        std::int64_t frame;
    };
    const Report& At(std::size_t i) const { return reports_[(first_ + i) % Capacity]; }
    void Fit();

    const double nominalPerNs_; // frames per nanosecond, as the device says it plays
    const std::int64_t windowNs_;
    const std::int64_t sliceNs_;
    Report reports_[Capacity];
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::int64_t originNs_ = 0; // the line: originFrame_ at originNs_, framesPerNs_ on
    std::int64_t originFrame_ = 0;
    double framesPerNs_;
};

} // namespace sys
