#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sys {

// The samples of a tone of hz lasting `frames` at `rate` frames a second, faded in and out over
// 2 ms so that it does not click.
std::vector<std::int16_t> MakeTone(unsigned hz, std::size_t frames, unsigned rate);

} // namespace sys
