#include "Zone.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace {

long GmtOffset(std::int64_t unixSecond) {
    const time_t second = static_cast<time_t>(unixSecond);
    tm local{};
    localtime_r(&second, &local);
    return local.tm_gmtoff;
}

} // namespace

Zone::Zone(std::string name, std::int64_t fromSecond, std::int64_t toSecond) : name_(std::move(name)) {
    Use();
    tzset();
    constexpr std::int64_t Hour = 3600;
    offsets_.push_back(GmtOffset(fromSecond));
    for (std::int64_t at = fromSecond; at < toSecond; at += Hour) {
        if (GmtOffset(at + Hour) == offsets_.back())
            continue;
        std::int64_t before = at;
        std::int64_t after = at + Hour;
        while (after - before > 1) {
            const std::int64_t middle = before + (after - before) / 2;
            (GmtOffset(middle) == offsets_.back() ? before : after) = middle;
        }
        changes_.push_back(after);
        offsets_.push_back(GmtOffset(after));
    }
}

void Zone::Use() const {
    setenv("TZ", name_.c_str(), 1);
}

long Zone::OffsetAt(std::int64_t unixSecond) const {
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), unixSecond) - changes_.begin();
    return offsets_[static_cast<std::size_t>(after)];
}

TimeOfDay Zone::Reading(std::int64_t unixSecond) const {
    constexpr std::int64_t Day = 86400;
    const std::int64_t local = ((unixSecond + OffsetAt(unixSecond)) % Day + Day) % Day;
    return {static_cast<std::uint16_t>(local / 3600), static_cast<std::uint16_t>(local / 60 % 60),
            static_cast<std::uint16_t>(local % 60), 0};
}
