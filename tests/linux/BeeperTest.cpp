#include "Beeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// ALSA reads the user's own configuration; a private home lets a test choose what "default" is.
void UseAlsaDefault(const std::string& definition) {
    const std::string home = testing::TempDir() + "beeper-home";
    std::system(("mkdir -p '" + home + "'").c_str());
    std::ofstream(home + "/.asoundrc") << definition;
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
