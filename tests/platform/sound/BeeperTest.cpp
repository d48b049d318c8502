#include "Beeper.h"
#include "StandardError.h"

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// ALSA reads the user's own configuration; a private home lets a test choose what "default" is.
void UseAlsaDefault(const std::string& definition) {
    const std::string home = testing::TempDir() + "beeper-home";
    std::system(("mkdir -p '" + home + "'").c_str());
    std::ofstream(home + "/.asoundrc") << definition;
    // ALSA would read a file again only where its inode or modification time (in whole seconds)
    // changed.
    snd_config_update_free_global();
    setenv("HOME", home.c_str(), 1);
}

} // namespace

// A tone's length is the pulse width: it must last its time also where no sound can be made or
// where the device swallows samples at once.
TEST(Beeper, ToneLastsItsDurationWhateverTheDevice) {
    const struct {
        const char* device;
        const char* asoundrc;
    } devices[] = {
        {"null device, which takes samples instantly", "pcm.!default { type null }\n"},
        {"missing device", "pcm.!default { type hw card 97 }\n"},
    };
    for (const auto& d : devices) {
        SCOPED_TRACE(d.device);
        UseAlsaDefault(d.asoundrc);
        sys::Beeper beeper;
        const auto start = std::chrono::steady_clock::now();
        beeper.Play(1000, 60);
        beeper.Play(1200, 60);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
    }
}

// A device that plays only 44.1 kHz, as a raw card whose own rate that is: a tone is made at the
// rate the device took, so that 60 ms of 1000 Hz lasts 60 ms there, not the 65 ms (at 919 Hz) of
// samples made for 48 kHz.
TEST(Beeper, ToneIsMadeAtTheRateTheDeviceTook) {
    const std::string path = testing::TempDir() + "fixed-rate.raw";
    UseAlsaDefault(std::string("pcm_type.fixed_rate { lib \"") + ORV_FIXED_RATE_PCM + "\" }\n" +
                   "pcm.!default { type fixed_rate file \"" + path + "\" }\n");
    {
        sys::Beeper beeper;
        beeper.Play(1000, 60);
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<std::int16_t> frames;
    std::int16_t frame = 0;
    while (file.read(reinterpret_cast<char*>(&frame), sizeof frame))
        frames.push_back(frame);

    std::size_t first = 0;
    while (first < frames.size() && frames[first] == 0)
        ++first;
    ASSERT_LT(first, frames.size()) << "no tone reached the device";
    std::size_t last = first;
    std::vector<std::size_t> rises; // where the wave crosses zero going up
    for (std::size_t i = first + 1; i < frames.size() && i < last + 44; ++i) {
        if (frames[i] != 0)
            last = i;
        if (frames[i - 1] < 0 && frames[i] >= 0)
            rises.push_back(i);
    }
    ASSERT_GE(rises.size(), 2u);
    EXPECT_NEAR(static_cast<double>(last - first + 2), 44100 * 0.060, 3) << "frames of the tone";
    EXPECT_NEAR(static_cast<double>(rises.back() - rises.front()) / static_cast<double>(rises.size() - 1),
                44.1, 0.5)
        << "frames a cycle";
}

// On a machine without a sound device, ALSA's library has its own say ("ALSA lib ..."), several
// lines to one failed open: the user gets one line of the program's own instead.
TEST(Beeper, NoSoundDeviceSaysOneLineOfItsOwn) {
    const struct {
        const char* machine;
        const char* asoundrc;
    } machines[] = {
        {"this machine as configured", ""},
        {"a card that is not there", "pcm.!default { type hw card 97 }\nctl.!default { type hw card 97 }\n"},
    };
    for (const auto& m : machines) {
        UseAlsaDefault(m.asoundrc);
        std::vector<std::string> lines;
        {
            StandardError standardError;
            {
                sys::Beeper beeper;
                beeper.Play(600, 100);
            }
            lines = standardError.Lines();
        }
        std::string all;
        for (const std::string& line : lines)
            all += line;
        EXPECT_LE(lines.size(), 1u) << m.machine << ":\n" << all;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("orvantic: ", 0), 0u) << m.machine << ": " << line;
            EXPECT_EQ(line.find("ticks"), std::string::npos) << m.machine << ": " << line;
        }
    }
}
