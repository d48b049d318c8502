#include "EnvelopeFit.h"

#include <algorithm>
#include <cmath>

namespace sys {

namespace {

constexpr double NsPerSecond = 1e9;
// Under a second of reports, the steps' errors weigh more on a rate than a device's clock is off
// (a part in some thousands at most): the line takes the device's own rate until then.
constexpr std::int64_t FitRateFromNs = 1000000000;
constexpr std::int64_t NominalSpanNs = FitRateFromNs / 4;
// A fitted rate further off than this comes from reports that do not belong together.
constexpr double MostOff = 0.01;

// Twice the signed area of o, a, b: positive where b lies left of (above) the way from o to a.
std::int64_t Turn(std::int64_t ox, std::int64_t oy, std::int64_t ax, std::int64_t ay, std::int64_t bx,
                  std::int64_t by) {
    return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
}

} // namespace

EnvelopeFit::EnvelopeFit(unsigned rate, std::int64_t windowNs)
    : nominalPerNs_(rate / NsPerSecond), windowNs_(windowNs),
      sliceNs_(windowNs / static_cast<std::int64_t>(Slices)), framesPerNs_(nominalPerNs_) {}

void EnvelopeFit::Clear() {
    count_ = 0;
    first_ = 0;
    framesPerNs_ = nominalPerNs_;
}

std::int64_t EnvelopeFit::SpanNs() const {
    return count_ == 0 ? 0 : At(count_ - 1).ns - At(0).ns;
}

std::int64_t EnvelopeFit::FrameAt(std::int64_t ns) const {
    return originFrame_ +
           static_cast<std::int64_t>(std::llround(static_cast<double>(ns - originNs_) * framesPerNs_));
}

void EnvelopeFit::Add(std::int64_t stampNs, std::int64_t frame) {
    if (count_ > 0) {
        const Report& last = At(count_ - 1);
        if (last.ns / sliceNs_ == stampNs / sliceNs_) {
            if (static_cast<double>(frame - last.frame) <
                static_cast<double>(stampNs - last.ns) * framesPerNs_)
                return;
            --count_;
        }
    }
    while (count_ > 0 && (At(0).ns < stampNs - windowNs_ || count_ == Capacity)) {
        first_ = (first_ + 1) % Capacity;
        --count_;
    }
    reports_[(first_ + count_) % Capacity] = {stampNs, frame};
    ++count_;
    Fit();
}

void EnvelopeFit::Fit() {
    std::size_t hull[Capacity];
    std::size_t size = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        const Report& r = At(i);
        while (size >= 2) {
            const Report& o = At(hull[size - 2]);
            const Report& a = At(hull[size - 1]);
            if (Turn(o.ns, o.frame, a.ns, a.frame, r.ns, r.frame) < 0)
                break;
            --size; // a lies on or under the way from o to r
        }
        hull[size++] = i;
    }
    const std::int64_t middle = At(0).ns + SpanNs() / 2;
    std::size_t edge = 0;
    while (edge + 2 < size && At(hull[edge + 1]).ns < middle)
        ++edge;
    bool fitted = false;
    if (size >= 2 && SpanNs() >= FitRateFromNs) {
        const Report& a = At(hull[edge]);
        const Report& b = At(hull[edge + 1]);
        const double perNs = static_cast<double>(b.frame - a.frame) / static_cast<double>(b.ns - a.ns);
        if (std::abs(perNs / nominalPerNs_ - 1) <= MostOff) {
            originNs_ = a.ns;
            originFrame_ = a.frame;
            framesPerNs_ = perNs;
            fitted = true;
        }
    }
    if (!fitted) {
        // At the device's own rate, through the report furthest on by it of the newest few: the
        // older, the more a rate off the device's own would tell.
        framesPerNs_ = nominalPerNs_;
        originNs_ = At(count_ - 1).ns;
        originFrame_ = At(count_ - 1).frame;
        for (std::size_t i = count_; i-- > 0 && At(i).ns >= originNs_ - NominalSpanNs;)
            originFrame_ = std::max(
                originFrame_, At(i).frame + static_cast<std::int64_t>(std::llround(
                                                static_cast<double>(originNs_ - At(i).ns) * nominalPerNs_)));
    }
}

} // namespace sys
