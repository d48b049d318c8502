// PulseAudio's stream as the tone service uses it, on a server of the test's own (a null sink, in
// a runtime folder of its own): frames the sink has yet to read are taken back and written again,
// so that a tone played at its edge need not wait behind the whole buffer; those it may have read
// are kept. A stream moved to another sink says so in its first status there. Where the written-over frames
// are heard is the heard rig's to show (tests/heard/pulse-run.sh).

#include "PulseToneDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class PulseServer {
  public:
    PulseServer() {
        char folder[] = "/tmp/pulse-tone-device-XXXXXX";
        folder_ = mkdtemp(folder) ? folder : "";
        socket_ = folder_ + "/socket";
        setenv("HOME", folder_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        const std::string protocol = "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
        std::vector<std::string> arguments = {"pulseaudio",
                                              "--daemonize=no",
                                              "-n",
                                              "--exit-idle-time=-1",
                                              "--use-pid-file=no",
                                              "--disable-shm=yes",
                                              "--log-target=syslog",
                                              "-L",
                                              protocol,
                                              "-L",
                                              "module-null-sink sink_name=heard rate=48000 channels=2",
                                              "-L",
                                              "module-null-sink sink_name=other rate=48000 channels=2"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Its output not on the test's: a test that dies without ending it would otherwise leave
        // ctest waiting on the pipe for as long as the server lives.
        posix_spawn_file_actions_t output;
        posix_spawn_file_actions_init(&output);
        posix_spawn_file_actions_addopen(&output, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&output, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (folder_.empty() || posix_spawnp(&pid_, "pulseaudio", &output, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&output);
    }
    ~PulseServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty())
            std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // A stream on its sink, once the server answers.
    std::unique_ptr<sys::ToneDevice> Open() const {
        std::unique_ptr<sys::ToneDevice> device;
        WaitFor([&] {
            std::string error;
            bool answered = true;
            return pid_ > 0 && (device = sys::OpenPulseToneDevice("unix:" + socket_, "", error, answered));
        });
        return device;
    }
    // Moves every stream to the other sink, as a user does with pactl or a mixer.
    bool MoveToOther() const {
        const std::string pactl = "PULSE_SERVER=unix:" + socket_ + " pactl";
        return std::system((pactl + " list short sink-inputs | while read -r input rest; do " + pactl +
                            " move-sink-input \"$input\" other || exit 1; done")
                               .c_str()) == 0;
    }

  private:
    std::string folder_;
    std::string socket_;
    pid_t pid_ = -1;
};

// Writes silence as the service does, as far as the stream takes it; the status it went by.
sys::DeviceStatus TopUp(sys::ToneDevice& device) {
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(device.BufferFrames()), 0);
    const sys::DeviceStatus status = device.Status();
    if (status.writable > 0)
        device.Write(silence.data(), std::min<long>(status.writable, device.BufferFrames()));
    return status;
}

TEST(PulseToneDevice, TakesBackWhatTheSinkHasYetToReadAndKeepsTheRest) {
    const PulseServer server;
    const std::unique_ptr<sys::ToneDevice> device = server.Open();
    ASSERT_TRUE(device) << "no stream on the test's server";
    ASSERT_TRUE(WaitFor([&] {
        TopUp(*device);
        return device->Status().timed;
    })) << "the stream did not play";

    const long room = device->Status().writable;
    const long back = device->Rewind(device->BufferFrames());
    EXPECT_GT(back, 0) << "nothing taken back of a full buffer";
    EXPECT_LT(back, device->BufferFrames()) << "what the sink may have read was taken back too";

    // The frames taken back are written again at once, with whatever room the server asked for.
    const long writable = device->Status().writable;
    EXPECT_GE(writable, room + back);
    const std::vector<std::int16_t> tone(static_cast<std::size_t>(writable), 1000);
    EXPECT_EQ(device->Write(tone.data(), writable), writable);

    // And the stream plays on from there, unbroken.
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until) {
        TopUp(*device);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(device->Status().broken);
}

// The tone service learns a moved stream anew from where the device says it moved: PulseAudio keeps
// the stream's time near where it was, and a move that shifts it by less than its reports' spread
// shows in them as no jump.
TEST(PulseToneDevice, SaysOnceThatItsStreamMoved) {
    const PulseServer server;
    const std::unique_ptr<sys::ToneDevice> device = server.Open();
    ASSERT_TRUE(device) << "no stream on the test's server";
    ASSERT_TRUE(WaitFor([&] {
        const sys::DeviceStatus status = TopUp(*device);
        EXPECT_FALSE(status.moved) << "a stream that did not move said it moved";
        return status.timed;
    })) << "the stream did not play";

    ASSERT_TRUE(server.MoveToOther()) << "pactl could not move the stream";
    ASSERT_TRUE(WaitFor([&] { return TopUp(*device).moved; })) << "the moved stream did not say so";
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < until) {
        EXPECT_FALSE(TopUp(*device).moved) << "the move said more than once";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(device->Status().broken);
}

} // namespace
