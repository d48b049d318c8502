#pragma once

namespace sys {

// The stream every device is asked for: 48 kHz where it takes that, periods of 20 ms and a buffer
// of a quarter of a second. The stream runs for the whole run: a sound server sizes its graph's
// period by ours, and the service's thread wakes twice a period. With 10 ms periods PipeWire under
// emulation ran dry every second or so, and with an 80 ms buffer PulseAudio (which keeps two seconds
// of the card's buffer filled from its streams) several times a second; each time the stream starts
// again, and a tick near it plays at its edge. The buffer is also how far ahead of its sound each
// frame is written: a tone scheduled ahead is written that early, and one played at once waits
// behind it where the device gives no silence back (dmix does, and PulseAudio's server, where its
// sink has yet to read it).
constexpr unsigned WantedRate = 48000;
constexpr unsigned StreamPeriodUs = 20000;
constexpr unsigned StreamBufferUs = 250000;
// A delay more than this beyond the stream's own buffer is not believed (PulseAudio 17 in the kernel
// test's Debian 13 boot reported one that put every tone before the previous second): the tick then
// plays at its edge. A Bluetooth headset's 100 to 250 ms stay within it.
constexpr unsigned LongestServerDelayMs = 500;

} // namespace sys
