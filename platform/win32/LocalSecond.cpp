#include "LocalSecond.h"

#include "LocalFileTime.h"

namespace sys {

namespace {

// Seconds from 1601, where a FILETIME counts from, to 1970.
constexpr std::int64_t UnixEpochInFileTimeSeconds = 11644473600LL;

} // namespace

TimeOfDay LocalSecond(std::int64_t unixSecond) {
    return LocalFileTimeSecond(static_cast<unsigned long long>(unixSecond + UnixEpochInFileTimeSeconds));
}

} // namespace sys
