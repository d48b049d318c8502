#include "WasapiToneDevice.h"
#include "FakeEndpoint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A fresh endpoint that is the default, and the device opened on it.
struct Opened {
    Opened(const WAVEFORMATEXTENSIBLE& mix, UINT64 frequency, bool winePulse = false) {
        endpoint.mix = mix;
        endpoint.frequency = frequency;
        endpoint.winePulse = winePulse;
        fake::current = &endpoint;
        fake::defaultChanged = false;
        device = sys::win32::OpenWasapiToneDevice(error);
    }
    ~Opened() { fake::current = nullptr; }

    fake::Endpoint endpoint;
    std::string error;
    std::unique_ptr<sys::ToneDevice> device;
};

// The stream handed a whole buffer of silence (250 ms at 48 kHz), the counter then at 1 s.
void HandOverABuffer(Opened& opened) {
    const std::vector<std::int16_t> silence(12000);
    ASSERT_EQ(opened.device->Write(silence.data(), 12000), 12000);
    opened.endpoint.counter = 10000000;
}

const WAVEFORMATEXTENSIBLE FloatStereo = fake::MixFormat(true, 32, 2, 48000);

} // namespace

// Where the stream stands, from the clock's position and its counter time, whatever unit the
// clock counts in: the bytes of the mix format (shared mode's usual), or 10 MHz.
TEST(WasapiToneDevice, TheDelayIsWhatWasWrittenLessWhatTheClockHasPlayed) {
    const struct {
        const char* name;
        UINT64 frequency;
        UINT64 position; // after 4800 frames written
        long delay;
    } cases[] = {
        {"bytes of the mix format", 48000 * 8, 1000 * 8, 3800},
        {"10 MHz", 10000000, 250000, 3600},
        {"a position between frames", 48000 * 8, 1000 * 8 + 5, 3800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(FloatStereo, c.frequency);
        ASSERT_NE(opened.device, nullptr) << opened.error;
        auto& device = *opened.device;
        EXPECT_EQ(device.Rate(), 48000u);
        EXPECT_EQ(device.BufferFrames(), 12000) << "a quarter of a second asked for";
        EXPECT_EQ(device.PeriodFrames(), 480);

        sys::DeviceStatus status = device.Status();
        EXPECT_FALSE(status.timed) << "not started before anything was written";
        EXPECT_FALSE(status.broken);
        EXPECT_EQ(status.writable, 12000);

        const std::vector<std::int16_t> silence(4800);
        EXPECT_EQ(device.Write(silence.data(), 4800), 4800);
        EXPECT_TRUE(opened.endpoint.started) << "started once it holds something to play";
        opened.endpoint.position = c.position;
        opened.endpoint.counter = 123456789;
        opened.endpoint.padding = 3800;
        status = device.Status();
        EXPECT_TRUE(status.timed);
        EXPECT_FALSE(status.broken);
        EXPECT_EQ(status.delay, c.delay);
        EXPECT_EQ(status.stampNs, 12345678900) << "100 ns units";
        EXPECT_EQ(status.writable, 12000 - 3800);
        EXPECT_EQ(device.Rewind(100), 0) << "nothing is taken back from the engine";

        opened.endpoint.counter = 123556789; // 10 ms on, the position unmoved
        status = device.Status();
        EXPECT_EQ(status.delay, c.delay);
        EXPECT_EQ(status.stampNs, 12345678900) << "an unmoved position held from when it was first read";
        opened.endpoint.position += c.frequency / 100;
        status = device.Status();
        EXPECT_EQ(status.delay, c.delay - 480);
        EXPECT_EQ(status.stampNs, 12355678900) << "a moved one from its own reading";
    }
}

// An engine that stops counting while frames are queued (Wine's while its sound server is stopped)
// will play them at a time its position no longer tells: beyond what the buffer lasts, the stream
// is broken, and made again. A position that stands for less is an engine's step.
TEST(WasapiToneDevice, APositionStandingLongerThanTheBufferBreaksTheStream) {
    const struct {
        const char* name;
        UINT64 standing; // 100 ns units; the buffer lasts 250 ms
        bool broken;
    } cases[] = {
        {"a period", 100000, false},
        {"just under the buffer", 2490000, false},
        {"just over it", 2510000, true},
        {"a server stopped for 2 s", 20000000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(FloatStereo, 48000 * 8);
        ASSERT_NE(opened.device, nullptr) << opened.error;
        auto& device = *opened.device;
        ASSERT_NO_FATAL_FAILURE(HandOverABuffer(opened));
        device.Status();
        opened.endpoint.counter += c.standing;
        EXPECT_FALSE(device.Status().broken) << "not yet counting: a stream that has yet to begin";
        opened.endpoint.position = 480 * 8;
        opened.endpoint.counter += 100000;
        ASSERT_FALSE(device.Status().broken);
        opened.endpoint.counter += c.standing;
        const sys::DeviceStatus status = device.Status();
        EXPECT_EQ(status.broken, c.broken);
        EXPECT_EQ(status.timed, !c.broken);
        if (c.broken) {
            const std::vector<std::int16_t> more(100);
            EXPECT_LT(device.Write(more.data(), 100), 0) << "until Restart";
            opened.endpoint.initialized = false;
            ASSERT_TRUE(device.Restart());
            EXPECT_FALSE(device.Status().broken);
        }
    }
}

// An engine whose position counts far more slowly than its rate (Wine's for seconds after its sound
// server started again) takes frames more slowly than its server plays them: the server runs dry
// and plays what it is given sooner than the position tells. Its stream is broken within a second;
// one whose position keeps pace, a step now and then late or its clock a little slow, is not.
TEST(WasapiToneDevice, APositionCountingFarBelowTheRateBreaksTheStream) {
    const struct {
        const char* name;
        UINT64 stepNs100;    // the counter time of each period's step, 100 ns units
        unsigned standEvery; // every so many steps the position stands that long, then catches up
        unsigned standing;   // in steps
        bool broken;
    } cases[] = {
        {"a period every 10 ms", 100000, 0, 0, false},
        {"its clock a part in a thousand slow", 100100, 0, 0, false},
        {"standing 200 ms each second, then catching up", 100000, 100, 20, false},
        {"a period every 15 ms", 150000, 0, 0, true},
        {"a period every 30 ms", 300000, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(FloatStereo, 48000 * 8);
        ASSERT_NE(opened.device, nullptr) << opened.error;
        auto& device = *opened.device;
        ASSERT_NO_FATAL_FAILURE(HandOverABuffer(opened));
        UINT32 standingSince = 0;
        bool broken = false;
        UINT64 brokenAfter = 0;
        for (unsigned step = 1; step <= 300 && !broken; ++step) {
            opened.endpoint.counter += c.stepNs100;
            const bool stands = c.standEvery && step % c.standEvery < c.standing;
            if (stands) {
                ++standingSince;
            } else {
                const UINT32 played = 480 * (1 + standingSince);
                standingSince = 0;
                opened.endpoint.position += played * 8;
                opened.endpoint.padding -= played;
            }
            const sys::DeviceStatus status = device.Status();
            broken = status.broken;
            brokenAfter = opened.endpoint.counter - 10000000;
            if (!broken && status.writable > 0) {
                const std::vector<std::int16_t> more(static_cast<std::size_t>(status.writable));
                ASSERT_EQ(device.Write(more.data(), status.writable), status.writable);
            }
        }
        EXPECT_EQ(broken, c.broken);
        if (broken) {
            EXPECT_LE(brokenAfter, 10000000u) << "within a second";
        }
    }
}

// Wine's PulseAudio driver counts from its timer thread's start, a little after Start began to play
// the stream: its position is put on by how far its steps of the stream's first second trail the
// frames played since Start, the least of them (a step seen late trails more), and kept at that
// afterwards, so that the position's later steps still tell the rate. Other engines' positions
// are taken as they stand.
TEST(WasapiToneDevice, WinesPulseAudioPositionIsPutOnByHowFarItTrailsStart) {
    const struct {
        const char* name;
        bool winePulse;
        long putOn; // frames
    } cases[] = {
        {"Wine's PulseAudio driver", true, 72}, // 1.5 ms at 48 kHz
        {"another engine", false, 0},
    };
    // Steps after Start: periods counted, and how far each trails them (100 ns units).
    const struct {
        long periods;
        UINT64 trail;
    } steps[] = {{1, 30000}, {2, 15000}, {3, 20000}, {150, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(FloatStereo, 48000 * 8, c.winePulse);
        ASSERT_NE(opened.device, nullptr) << opened.error;
        auto& device = *opened.device;
        const std::vector<std::int16_t> silence(12000);
        long written = 0;
        for (int i = 0; i < 7; ++i) {
            opened.endpoint.padding = 0; // played meanwhile
            written += device.Write(silence.data(), 12000);
        }
        ASSERT_EQ(written, 84000);
        for (const auto& step : steps) {
            SCOPED_TRACE(step.periods);
            opened.endpoint.position = static_cast<UINT64>(step.periods) * 480 * 8;
            opened.endpoint.counter =
                opened.endpoint.startedAt + static_cast<UINT64>(step.periods) * 100000 + step.trail;
            const sys::DeviceStatus status = device.Status();
            ASSERT_TRUE(status.timed);
            EXPECT_EQ(status.delay,
                      written - step.periods * 480 - (step.periods == 1 && c.winePulse ? 144 : c.putOn));
        }
    }
}

// A mono 16-bit frame into every channel of the endpoint's own format.
TEST(WasapiToneDevice, WritesTheMixFormat) {
    const std::int16_t frames[] = {16384, -32768};
    const auto bytes = [](auto... values) {
        std::vector<BYTE> out;
        for (auto v : {values...}) {
            BYTE b[sizeof v];
            std::memcpy(b, &v, sizeof v);
            out.insert(out.end(), b, b + sizeof v);
        }
        return out;
    };
    const struct {
        const char* name;
        WAVEFORMATEXTENSIBLE mix;
        std::vector<BYTE> expected;
    } cases[] = {
        {"float stereo", FloatStereo, bytes(0.5f, 0.5f, -1.0f, -1.0f)},
        {"16-bit mono", fake::MixFormat(false, 16, 1, 44100),
         bytes(std::int16_t{16384}, std::int16_t{-32768})},
        {"24-bit stereo", fake::MixFormat(false, 24, 2, 48000),
         std::vector<BYTE>{0, 0, 0x40, 0, 0, 0x40, 0, 0, 0x80, 0, 0, 0x80}},
        {"32-bit stereo", fake::MixFormat(false, 32, 2, 96000),
         bytes(std::int32_t{0x40000000}, std::int32_t{0x40000000}, std::int32_t{INT32_MIN},
               std::int32_t{INT32_MIN})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(c.mix, c.mix.Format.nAvgBytesPerSec);
        ASSERT_NE(opened.device, nullptr) << opened.error;
        EXPECT_EQ(opened.device->Rate(), c.mix.Format.nSamplesPerSec);
        EXPECT_EQ(opened.device->Write(frames, 2), 2);
        EXPECT_EQ(opened.endpoint.rendered, c.expected);
    }
}

TEST(WasapiToneDevice, TakesNoMoreThanTheBufferHasRoomFor) {
    Opened opened(FloatStereo, 48000 * 8);
    ASSERT_NE(opened.device, nullptr) << opened.error;
    opened.endpoint.padding = 11000;
    const std::vector<std::int16_t> silence(4800);
    EXPECT_EQ(opened.device->Write(silence.data(), 4800), 1000);
    EXPECT_EQ(opened.device->Write(silence.data(), 4800), 0) << "full";
}

// What ends a stream: the endpoint lost (unplugged, disabled, the audio service restarted), the
// user's choice of another default, or a stream the engine has played dry. Each shows as broken
// until Restart, which opens the default of the moment, at the rate of the first.
TEST(WasapiToneDevice, ABrokenStreamStartsAgainOnTheDefaultOfTheMoment) {
    const struct {
        const char* name;
        void (*breakIt)(fake::Endpoint&);
    } cases[] = {
        {"the device invalidated", [](fake::Endpoint& e) { e.failure = AUDCLNT_E_DEVICE_INVALIDATED; }},
        {"the audio service gone", [](fake::Endpoint& e) { e.failure = AUDCLNT_E_SERVICE_NOT_RUNNING; }},
        {"another default chosen", [](fake::Endpoint&) { fake::defaultChanged = true; }},
        {"played dry", [](fake::Endpoint& e) { e.position = 4800 * 8; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(FloatStereo, 48000 * 8);
        ASSERT_NE(opened.device, nullptr) << opened.error;
        auto& device = *opened.device;
        const std::vector<std::int16_t> silence(4800);
        ASSERT_EQ(device.Write(silence.data(), 4800), 4800);
        c.breakIt(opened.endpoint);
        EXPECT_TRUE(device.Status().broken);
        EXPECT_LT(device.Write(silence.data(), 4800), 0);
        EXPECT_TRUE(device.Status().broken) << "until Restart";

        fake::Endpoint headphones;
        headphones.mix = fake::MixFormat(true, 32, 2, 44100);
        headphones.frequency = 44100 * 8;
        fake::current = &headphones;
        ASSERT_TRUE(device.Restart());
        EXPECT_EQ(headphones.format.nSamplesPerSec, 48000u) << "the rate of the first endpoint";
        EXPECT_TRUE(headphones.flags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM) << "converted by the engine";
        const sys::DeviceStatus status = device.Status();
        EXPECT_FALSE(status.broken);
        EXPECT_FALSE(status.timed) << "a new stream, not started";
        EXPECT_EQ(device.Write(silence.data(), 100), 100);
        EXPECT_EQ(headphones.rendered.size(), 100u * 8);
        fake::current = &opened.endpoint;
    }
}

// Windows XP, or a machine without audio devices, or an endpoint whose mix format is none of
// those a shared-mode engine uses: no device, and the reason.
TEST(WasapiToneDevice, SaysWhyThereIsNone) {
    fake::current = nullptr;
    std::string error;
    EXPECT_EQ(sys::win32::OpenWasapiToneDevice(error), nullptr);
    EXPECT_NE(error.find("the default audio endpoint"), std::string::npos) << error;

    Opened opened(fake::MixFormat(false, 8, 2, 8000), 8000 * 2);
    EXPECT_EQ(opened.device, nullptr);
    EXPECT_NE(opened.error.find("mix format"), std::string::npos) << opened.error;
}

// COM is the device's own on its thread, and ends with it: after its stream and its watch on the
// default endpoint are let go, each released while COM still holds.
TEST(WasapiToneDevice, LetsGoOfEveryComObjectBeforeComEnds) {
    fake::released.clear();
    {
        Opened opened(FloatStereo, 48000 * 8);
        ASSERT_NE(opened.device, nullptr) << opened.error;
        const std::vector<std::int16_t> silence(480);
        ASSERT_EQ(opened.device->Write(silence.data(), 480), 480);
    }
    ASSERT_EQ(fake::released.size(), 2u);
    EXPECT_STREQ(fake::released[0].what, "the audio client");
    EXPECT_STREQ(fake::released[1].what, "the watch on the default endpoint");
    for (const auto& object : fake::released)
        EXPECT_TRUE(object.comInitialized) << object.what << " let go after CoUninitialize";
}
