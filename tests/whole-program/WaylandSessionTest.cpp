// The whole program in a Wayland session of the test's own: a headless sway, run by an unprivileged
// user as a desktop is (the test's own user, or nobody where the test runs as root, which sway
// refuses), with the program on Qt's Wayland backend and its port the recording one; and the
// program where no display can be opened at all.
//   wayland_session_test PROGRAM    (needs sway, swaymsg, wtype and Xwayland; setpriv where run as root)

#include "SessionSupport.h"
#include "WholeProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// sway on no screen and no input device, in a folder of its own (its configuration and log, the
// session's runtime folder, and what the session's user runs), with this process's environment
// naming it while it lasts; with an X display for X11 programs beside it (XWayland) where asked.
class Sway : public Desktop {
  public:
    explicit Sway(bool withXWayland = false) {
        std::string folder = testing::TempDir() + "wayland_session_XXXXXX";
        if (!mkdtemp(folder.data()))
            return;
        folder_ = folder;
        const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
        if (nobody)
            user_ = {nobody->pw_uid, nobody->pw_gid};
        chmod(folder_.c_str(), 0755);
        const fs::path runtime = folder_ / "run";
        const fs::path home = folder_ / "home";
        for (const fs::path& own : {runtime, home})
            if (mkdir(own.c_str(), 0700) != 0 ||
                (user_ && chown(own.c_str(), user_->first, user_->second) != 0))
                return;
        std::ofstream(folder_ / "config") << (withXWayland ? "xwayland force\n" : "xwayland disable\n");
        program_ = ProgramPath();
        if (user_) {
            // The build tree may lie where the user cannot reach it (under /root).
            program_ = folder_ / "orvantic";
            fs::copy_file(ProgramPath(), program_);
            ShareLeakSuppressions();
        }

        environment_.Unset("DISPLAY");
        environment_.Unset("WAYLAND_DISPLAY");
        environment_.Unset("QT_QPA_PLATFORM");
        environment_.Set("XDG_SESSION_TYPE", "wayland");
        environment_.Set("XDG_RUNTIME_DIR", runtime);
        environment_.Set("HOME", home);
        environment_.Set("SWAYSOCK", runtime / "ipc");
        environment_.Set("WLR_BACKENDS", "headless");
        environment_.Set("WLR_LIBINPUT_NO_DEVICES", "1");

        const int log = open((folder_ / "sway.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ =
            Spawn(AsUser({"sway", "-c", folder_ / "config"}), {{STDOUT_FILENO, log}, {STDERR_FILENO, log}});
        close(log);
        // Ready once its IPC socket answers: by then its Wayland socket is there too.
        bool ended = false;
        running_ = WaitFor(
                       [&] {
                           ended = pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == pid_;
                           return ended || Succeeded(Message({"-t", "get_version"}).second);
                       },
                       20s, 10ms) &&
                   !ended;
        if (ended)
            pid_ = -1;
        // sway names its X display in its own environment, which the programs it starts inherit.
        if (running_ && withXWayland) {
            const fs::path named = runtime / "display";
            Message({"exec", "printenv DISPLAY > " + named.string()});
            std::string display;
            running_ = WaitFor(
                [&] {
                    display = ReadText(named);
                    return !display.empty() && display.back() == '\n';
                },
                20s, 10ms);
            if (running_) {
                display.pop_back();
                environment_.Set("DISPLAY", display);
            }
        }
        for (const auto& entry : fs::directory_iterator(runtime))
            if (const std::string name = entry.path().filename();
                name.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock")
                environment_.Set("WAYLAND_DISPLAY", name);
        // A desktop has a keyboard, which Qt takes up as it starts; wtype's, made for each key,
        // would come and go before Qt had it. A wtype that waits for text to type stands in.
        int text[2];
        if (running_ && pipe2(text, O_CLOEXEC) == 0) {
            keyboard_ = Spawn(AsUser({"wtype", "-"}), {{STDIN_FILENO, text[0]}});
            close(text[0]);
            keyboardText_ = text[1];
            running_ = WaitFor(
                [&] {
                    return Message({"-t", "get_inputs"}).first.find("\"keyboard\"") != std::string::npos;
                },
                20s, 10ms);
        }
    }

    ~Sway() override {
        Kill();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    bool Running() const { return running_ && std::getenv("WAYLAND_DISPLAY"); }
    std::string Log() const { return ReadText(folder_ / "sway.log"); }

    void Kill() {
        // sway starts XWayland through a copy of itself that holds sway's end of XWayland's
        // connection: neither ends with sway, so both go with it.
        std::vector<pid_t> helpers;
        for (std::vector<pid_t> level = {pid_}; !level.empty();) {
            std::vector<pid_t> next;
            for (const pid_t process : level)
                for (const pid_t child : ChildrenOf(process))
                    next.push_back(child);
            helpers.insert(helpers.end(), next.begin(), next.end());
            level = next;
        }
        for (pid_t* process : {&keyboard_, &pid_}) {
            if (*process > 0 && kill(*process, SIGKILL) == 0)
                WaitForExit(*process);
            *process = -1;
        }
        for (const pid_t helper : helpers)
            kill(helper, SIGKILL);
        if (keyboardText_ >= 0)
            close(keyboardText_);
        keyboardText_ = -1;
    }

    std::vector<std::string> Command(const std::string&) const override { return AsUser({program_}); }

    // Enter goes to the window with the keyboard's focus: the program's, once sway has it.
    testing::AssertionResult PressEnter(pid_t program) const override {
        const std::string criteria = "[pid=" + std::to_string(program) + "]";
        std::string ended;
        if (!WaitFor(
                [&] {
                    return Succeeded(Message({criteria, "focus"}).second) || Ended(program, ended);
                },
                60s, 10ms) ||
            !ended.empty())
            return testing::AssertionFailure()
                   << "sway did not give the program's window the focus (swaymsg '" << criteria << " focus')"
                   << (ended.empty() ? " within 60 s" : "; the program ended first: " + ended);
        const auto [output, status] = Run(AsUser({"wtype", "-k", "Return"}));
        if (!Succeeded(status))
            return testing::AssertionFailure()
                   << "wtype -k Return: " << DescribeStatus(status) << ": " << output;
        return testing::AssertionSuccess();
    }

    // The compositor's own record of the program's window; empty while it has none.
    QJsonObject WindowOf(pid_t program) const {
        const QJsonDocument tree =
            QJsonDocument::fromJson(QByteArray::fromStdString(Message({"-t", "get_tree"}).first));
        return Find(tree.object(), program);
    }

  private:
    static QJsonObject Find(const QJsonObject& node, pid_t program) {
        if (node["pid"].toInt() == program)
            return node;
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node[children].toArray())
                if (QJsonObject found = Find(child.toObject(), program); !found.isEmpty())
                    return found;
        return {};
    }

    std::vector<std::string> AsUser(std::vector<std::string> command) const {
        if (!user_)
            return command;
        std::vector<std::string> dropped = {"setpriv", "--reuid=" + std::to_string(user_->first),
                                            "--regid=" + std::to_string(user_->second), "--clear-groups",
                                            "--"};
        dropped.insert(dropped.end(), command.begin(), command.end());
        return dropped;
    }

    std::pair<std::string, int> Message(std::vector<std::string> arguments) const {
        std::vector<std::string> command = {"swaymsg", "-r"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Its complaints while sway is not there yet, or has no such window, are expected.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto result = Run(AsUser(command), quiet);
        close(quiet);
        return result;
    }

    // The leak checker of a sanitizer build reads its suppressions when the program ends: from a
    // copy the user can read.
    void ShareLeakSuppressions() {
        const char* options = std::getenv("LSAN_OPTIONS");
        const std::string key = "suppressions=";
        const std::string value = options ? options : "";
        const std::size_t start = value.find(key);
        if (start == std::string::npos)
            return;
        const std::size_t path = start + key.size();
        const std::size_t end = value.find_first_of(" :", path);
        const fs::path copy = folder_ / "lsan.supp";
        fs::copy_file(value.substr(path, end - path), copy);
        environment_.Set("LSAN_OPTIONS", value.substr(0, path) + copy.string() +
                                             (end == std::string::npos ? "" : value.substr(end)));
    }

    fs::path folder_;
    std::optional<std::pair<uid_t, gid_t>> user_;
    fs::path program_;
    Environment environment_;
    pid_t pid_ = -1;
    pid_t keyboard_ = -1;
    int keyboardText_ = -1;
    bool running_ = false;
};

} // namespace

TEST(WaylandSession, TheCompositorHoldsANativeWindowTitledAndOfFixedSize) {
    Sway sway;
    ASSERT_TRUE(sway.Running()) << sway.Log();
    Program orvantic("wayland_window", STDERR_FILENO, sway);
    QJsonObject window;
    ASSERT_TRUE(WaitFor([&] { return !(window = sway.WindowOf(orvantic.Pid())).isEmpty(); }, 20s, 10ms))
        << "the window shows";
    EXPECT_EQ(window["name"].toString(), "Orvantic");
    EXPECT_EQ(window["app_id"].toString(), "orvantic") << "the desktop entry's name";
    EXPECT_EQ(window["shell"].toString(), "xdg_shell") << "Qt's own Wayland window, not one through XWayland";
    // sway floats a window whose least and largest sizes are the same, and tiles any other.
    EXPECT_EQ(window["type"].toString(), "floating_con");
    const QJsonObject geometry = window["geometry"].toObject();
    EXPECT_EQ(geometry["width"].toInt(), 182);
    EXPECT_EQ(geometry["height"].toInt(), 84);
}

// sway offers X11 programs a display too, but draws Wayland windows' title bars itself: there the
// program stays a Wayland window.
TEST(WaylandSession, BesideXWaylandTheWindowStaysANativeOne) {
    Sway sway(true);
    ASSERT_TRUE(sway.Running()) << sway.Log();
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "sway's X display; " << sway.Log();
    Program orvantic("wayland_beside_xwayland", STDERR_FILENO, sway);
    QJsonObject window;
    ASSERT_TRUE(WaitFor([&] { return !(window = sway.WindowOf(orvantic.Pid())).isEmpty(); }, 20s, 10ms))
        << "the window shows";
    EXPECT_EQ(window["shell"].toString().toStdString(), "xdg_shell")
        << "Qt's own Wayland window, not one through XWayland";
    EXPECT_EQ(window["name"].toString().toStdString(), "Orvantic");
}

TEST(WaylandSession, EnterStartsAndStopsARun) {
    Sway sway;
    ASSERT_TRUE(sway.Running()) << sway.Log();
    Program orvantic("wayland_enter", STDERR_FILENO, sway);
    orvantic.ExpectEnterStartsAndStopsARun();
}

// Qt's Wayland backend ends the process at once (_exit) when its compositor goes, in the middle of
// a tick as anywhere else; there, as where the program is killed, the guard lowers the line.
TEST(WaylandSession, KillingTheCompositorOrTheProgramAfterARiseLeavesTheLineLow) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        bool compositor; // killed: the compositor, else the program
        std::chrono::milliseconds delay;
    };
    for (const Case& c : {Case{true, 5ms}, Case{true, 20ms}, Case{true, 40ms}, Case{false, 5ms},
                          Case{false, 20ms}, Case{false, 40ms}}) {
        const std::string name = std::string(c.compositor ? "compositor" : "program") + " killed " +
                                 std::to_string(c.delay.count()) + " ms after the rise";
        SCOPED_TRACE(name);
        Sway sway;
        ASSERT_TRUE(sway.Running()) << sway.Log();
        Program orvantic("wayland_kill_" + std::to_string(c.compositor) + "_" +
                             std::to_string(c.delay.count()),
                         STDERR_FILENO, sway);
        const pid_t pid = orvantic.Pid();
        ASSERT_TRUE(orvantic.PressEnter());
        ASSERT_TRUE(orvantic.WaitForOwnWrites(1, 1)) << "a run starts";
        const std::vector<pid_t> guards = ChildrenOf(pid);
        ASSERT_EQ(guards.size(), 1u) << "the run's guard";
        std::this_thread::sleep_for(c.delay);
        int status = 0;
        if (c.compositor) {
            sway.Kill();
            ASSERT_TRUE(orvantic.WaitForEnd(status, 30s)) << "the program ends by itself";
        } else {
            status = orvantic.End(SIGKILL);
        }
        EXPECT_TRUE(WaitFor([&] { return Gone(guards.front()); })) << "the guard ends";
        const std::vector<PortWrite> writes = orvantic.Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().value, 0);
        if (!c.compositor) {
            EXPECT_NE(writes.back().writer, pid) << "the last write is the guard's";
        }
        double rise = 0;
        for (const PortWrite& write : writes)
            if (write.value == 1)
                rise = write.time;
        std::printf("%s: the program ended with %s %d; the line was high for %.1f ms, then lowered by %s\n",
                    name.c_str(), WIFEXITED(status) ? "status" : "signal",
                    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                    (writes.back().time - rise) * 1000,
                    writes.back().writer == pid ? "the program" : "the guard");
    }
}

// Where neither a compositor nor an X server can be reached, Qt would abort and advise a reinstall.
TEST(NoDisplay, TheProgramSaysWhichDisplayItLookedForAndEndsWith1) {
    const fs::path runtime = ScratchFile("no_display_runtime");
    fs::create_directories(runtime);
    struct Case {
        std::optional<std::string> wayland, x11;
        std::string said;
    };
    for (const Case& c :
         {Case{std::nullopt, std::nullopt, "(WAYLAND_DISPLAY is not set, DISPLAY is not set)"},
          Case{"wayland-gone", std::nullopt, "(WAYLAND_DISPLAY is \"wayland-gone\", DISPLAY is not set)"},
          Case{"wayland-gone", ":65000", "(WAYLAND_DISPLAY is \"wayland-gone\", DISPLAY is \":65000\")"}}) {
        SCOPED_TRACE(c.said);
        Environment environment;
        environment.Unset("QT_QPA_PLATFORM");
        environment.Set("XDG_RUNTIME_DIR", runtime);
        for (const auto& [name, value] :
             {std::pair{"WAYLAND_DISPLAY", c.wayland}, std::pair{"DISPLAY", c.x11}}) {
            if (value)
                environment.Set(name, *value);
            else
                environment.Unset(name);
        }
        const std::string errorsPath = ScratchFile("no_display_errors");
        const int errors = OpenForWriting(errorsPath);
        ASSERT_GE(errors, 0);
        Program orvantic("no_display", errors);
        close(errors);
        int status = 0;
        ASSERT_TRUE(orvantic.WaitForEnd(status, 30s)) << "the program ends by itself";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "");
        const std::string said = ReadText(errorsPath);
        EXPECT_NE(said.find("orvantic: found no display to open its window on " + c.said), std::string::npos)
            << said;
        EXPECT_NE(said.find("install qt6-wayland"), std::string::npos) << said;
        EXPECT_EQ(said.find("Reinstalling"), std::string::npos) << said;
    }
}
