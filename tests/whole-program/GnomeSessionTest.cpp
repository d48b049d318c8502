// The whole program in a GNOME session of the test's own: Debian's mutter, headless, with the
// XWayland it starts, on a D-Bus session bus of its own. There the program is to be an X11 window
// that mutter frames as it frames its other programs, its port the recording one.
//   gnome_session_test PROGRAM    (needs dbus-run-session, mutter, Xwayland, xprop, xwininfo,
//   xdotool and ss)

#include "SessionSupport.h"
#include "WholeProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Where the complaints of a command go while what it looks for is not there yet.
int Quiet() {
    static const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return null;
}

std::string CommandOf(pid_t process) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(process) + "/comm"), name);
    return name;
}

std::vector<std::string> ArgumentsOf(pid_t process) {
    std::vector<std::string> arguments;
    std::ifstream line("/proc/" + std::to_string(process) + "/cmdline");
    for (std::string argument; std::getline(line, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// Whether child is still a process of parent's own: a process that has ended and been reaped may
// already have left its number to another.
bool StillChildOf(pid_t child, pid_t parent) {
    const std::vector<pid_t> children = ChildrenOf(parent);
    return child > 0 && std::find(children.begin(), children.end(), child) != children.end();
}

pid_t ChildNamed(pid_t parent, const std::string& name) {
    for (const pid_t child : ChildrenOf(parent))
        if (CommandOf(child) == name)
            return child;
    return -1;
}

bool Accepts(const fs::path& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool accepted =
        client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (client >= 0)
        close(client);
    return accepted;
}

// mutter on a virtual monitor of 1024x768 and no input device, in a folder of its own (the
// session's runtime folder, its home and its log), with this process's environment naming its
// Wayland socket and its X display, as a GNOME session names them to its programs.
class Mutter : public Desktop {
  public:
    Mutter() {
        std::string folder = testing::TempDir() + "gnome_session_XXXXXX";
        if (!mkdtemp(folder.data()))
            return;
        folder_ = folder;
        const fs::path runtime = folder_ / "run";
        const fs::path home = folder_ / "home";
        for (const fs::path& own : {runtime, home})
            if (mkdir(own.c_str(), 0700) != 0)
                return;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                                 "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            environment_.Unset(name);
        environment_.Set("XDG_SESSION_TYPE", "wayland");
        environment_.Set("XDG_CURRENT_DESKTOP", "GNOME");
        environment_.Set("XDG_RUNTIME_DIR", runtime);
        environment_.Set("HOME", home);

        const int log =
            open((folder_ / "mutter.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The folder of the X displays' sockets, which the system makes as it starts and a bare root
        // (the Debian 13 check's) lacks; XWayland's, unlike Xvfb, does not make it.
        if (mkdir("/tmp/.X11-unix", 01777) == 0)
            chmod("/tmp/.X11-unix", 01777);
        // The session's bus, for the program too, as a desktop session's programs have it.
        const fs::path bus = folder_ / "bus";
        session_ = Spawn({"dbus-run-session", "--", "sh", "-c",
                          "echo \"$DBUS_SESSION_BUS_ADDRESS\" > " + bus.string() +
                              " && exec mutter --wayland --headless --virtual-monitor 1024x768"},
                         {{STDOUT_FILENO, log}, {STDERR_FILENO, log}});
        close(log);
        // mutter picks its X display itself and hands it to XWayland on the command line, with the
        // X authority it wrote: "Xwayland :1 -rootless ... -auth FILE ...".
        std::string display, authority;
        bool ended = false;
        WaitFor(
            [&] {
                ended = session_ <= 0 || waitpid(session_, nullptr, WNOHANG) == session_;
                if (ended)
                    return true;
                if (mutter_ <= 0)
                    mutter_ = ChildNamed(session_, "mutter");
                if (mutter_ > 0 && xwayland_ <= 0)
                    xwayland_ = ChildNamed(mutter_, "Xwayland");
                if (xwayland_ <= 0)
                    return false;
                const std::vector<std::string> arguments = ArgumentsOf(xwayland_);
                for (std::size_t i = 1; i < arguments.size(); ++i) {
                    if (arguments[i].rfind(':', 0) == 0)
                        display = arguments[i];
                    if (arguments[i] == "-auth" && i + 1 < arguments.size())
                        authority = arguments[i + 1];
                }
                return !display.empty() && !authority.empty();
            },
            30s, 10ms);
        if (ended) {
            session_ = -1;
            return;
        }
        if (display.empty())
            return;
        std::string address = ReadText(bus);
        if (!address.empty() && address.back() == '\n')
            address.pop_back();
        environment_.Set("DBUS_SESSION_BUS_ADDRESS", address);
        environment_.Set("DISPLAY", display);
        environment_.Set("XAUTHORITY", authority);
        const fs::path wayland = runtime / "wayland-0";
        environment_.Set("WAYLAND_DISPLAY", wayland.filename());
        // Ready once its Wayland socket accepts and it manages the X display as its window manager.
        running_ = WaitFor(
            [&] {
                return Accepts(wayland) &&
                       Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, Quiet()).first.find("window id") !=
                           std::string::npos;
            },
            30s, 10ms);
    }

    ~Mutter() override {
        End();
        if (session_ > 0) {
            if (StillChildOf(xwayland_, mutter_))
                kill(xwayland_, SIGKILL);
            if (StillChildOf(mutter_, session_))
                kill(mutter_, SIGKILL);
            kill(session_, SIGKILL);
            WaitForExit(session_);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    Mutter(const Mutter&) = delete;
    Mutter& operator=(const Mutter&) = delete;

    bool Running() const { return running_; }
    std::string Log() const { return ReadText(folder_ / "mutter.log"); }
    fs::path WaylandSocket() const { return folder_ / "run" / "wayland-0"; }

    // The X server goes, as when it crashes; mutter then ends the session.
    void KillXWayland() {
        if (StillChildOf(xwayland_, mutter_))
            kill(xwayland_, SIGKILL);
    }

    // mutter ends as at the end of a session, taking XWayland with it.
    void End() {
        if (session_ <= 0)
            return;
        if (StillChildOf(mutter_, session_))
            kill(mutter_, SIGTERM);
        if (WaitFor([&] { return waitpid(session_, nullptr, WNOHANG) == session_; }, 30s, 10ms))
            session_ = -1;
    }

  private:
    fs::path folder_;
    Environment environment_;
    pid_t session_ = -1; // dbus-run-session, which ends its bus once mutter ends
    pid_t mutter_ = -1;
    pid_t xwayland_ = -1;
    bool running_ = false;
};

// The program's X11 window that shows; empty while it has none.
std::string WindowOf(pid_t program) {
    const auto [found, status] = Run({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                      std::to_string(program), "--name", "^Orvantic$"},
                                     Quiet());
    std::istringstream ids(found);
    std::string window;
    ids >> window;
    return Succeeded(status) ? window : "";
}

// A property of an X11 window as xprop shows it after "NAME(TYPE) = "; empty where it is not set.
std::string Property(const std::string& window, const std::string& name) {
    const std::string shown = Run({"xprop", "-id", window, name}).first;
    const std::size_t equals = shown.find(" = ");
    if (shown.rfind(name + "(", 0) != 0 || equals == std::string::npos)
        return "";
    std::string value = shown.substr(equals + 3);
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// A field of xwininfo's account of a window ("Width", "Height").
int Geometry(const std::string& window, const std::string& field) {
    const std::string shown = Run({"xwininfo", "-id", window}).first;
    const std::size_t at = shown.find("  " + field + ": ");
    return at == std::string::npos ? -1 : std::stoi(shown.substr(at + field.size() + 4));
}

std::set<std::string> SocketsOf(pid_t process) {
    std::set<std::string> sockets;
    const fs::path fds = "/proc/" + std::to_string(process) + "/fd";
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(fds, error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind("socket:[", 0) == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    return sockets;
}

// How many of the process's sockets are connected to the compositor's socket at path. ss names the
// compositor's end by the path it listens on, and gives the peer's socket by its inode.
int ConnectionsTo(pid_t process, const fs::path& path) {
    const std::set<std::string> own = SocketsOf(process);
    std::istringstream lines(Run({"ss", "-x", "-n"}).first);
    int connections = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type, state, received, sent, local, inode, peer, peerInode;
        fields >> type >> state >> received >> sent >> local >> inode >> peer >> peerInode;
        connections += local == path.string() && own.count(peerInode);
    }
    return connections;
}

// Where Qt draws no title bar in GNOME's style (before 6.8), the program is an X11 window through
// XWayland; from 6.8 on it stays a native one. CMake runs the cases of the Qt it builds with.
class GnomeSessionThroughXWayland : public testing::Test {};

} // namespace

TEST_F(GnomeSessionThroughXWayland, MutterFramesAnX11WindowTitledAndOfFixedSize) {
    Mutter mutter;
    ASSERT_TRUE(mutter.Running()) << mutter.Log();
    Program orvantic("gnome_window", STDERR_FILENO, mutter);
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = WindowOf(orvantic.Pid())).empty(); }, 30s, 10ms))
        << "an X11 window of the program's shows";
    // mutter frames the window once it has mapped it.
    std::string frame;
    EXPECT_TRUE(
        WaitFor([&] { return !(frame = Property(window, "_NET_FRAME_EXTENTS")).empty(); }, 10s, 10ms));
    int left = 0, right = 0, top = 0, bottom = 0;
    EXPECT_EQ(std::sscanf(frame.c_str(), "%d, %d, %d, %d", &left, &right, &top, &bottom), 4) << frame;
    EXPECT_GT(top, 0) << "the title bar mutter draws: " << frame;
    EXPECT_EQ(Property(window, "_NET_WM_NAME"), "\"Orvantic\"");
    EXPECT_EQ(Property(window, "WM_NAME"), "\"Orvantic\"");
    EXPECT_EQ(Property(window, "WM_CLASS"), "\"orvantic\", \"orvantic\"") << "the desktop entry's name";
    EXPECT_EQ(Geometry(window, "Width"), 182);
    EXPECT_EQ(Geometry(window, "Height"), 84);
    const std::string allowed = Property(window, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE(allowed.find("_NET_WM_ACTION_MOVE"), std::string::npos) << allowed;
    EXPECT_NE(allowed.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << allowed;
    for (const char* action :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_MINIMIZE",
          "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN"})
        EXPECT_EQ(allowed.find(action), std::string::npos) << action << " in " << allowed;
    EXPECT_EQ(ConnectionsTo(orvantic.Pid(), mutter.WaylandSocket()), 0)
        << "the program keeps no connection to the compositor it asked";
}

TEST_F(GnomeSessionThroughXWayland, EnterStartsAndStopsARun) {
    Mutter mutter;
    ASSERT_TRUE(mutter.Running()) << mutter.Log();
    Program orvantic("gnome_enter", STDERR_FILENO, mutter);
    orvantic.ExpectEnterStartsAndStopsARun();
}

// The display goes during a run: XWayland crashes, or mutter ends (a logout) and takes it along.
// Qt ends the program as with any X server lost; the program stops its run first.
TEST_F(GnomeSessionThroughXWayland, LosingXWaylandOrMutterAfterARiseEndsTheProgramWithItsOwnLineLow) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const bool xwayland : {true, false}) {
        for (const auto delay : {5ms, 20ms, 40ms}) {
            const std::string name = std::string(xwayland ? "XWayland killed " : "mutter ended ") +
                                     std::to_string(delay.count()) + " ms after the rise";
            SCOPED_TRACE(name);
            Mutter mutter;
            ASSERT_TRUE(mutter.Running()) << mutter.Log();
            const std::string errorsPath =
                ScratchFile("gnome_loss_" + std::to_string(xwayland) + "_" + std::to_string(delay.count()));
            const int errors = OpenForWriting(errorsPath);
            ASSERT_GE(errors, 0);
            Program orvantic("gnome_loss_" + std::to_string(xwayland) + "_" + std::to_string(delay.count()),
                             errors, mutter);
            close(errors);
            const auto said = [&] { return ReadText(errorsPath); };
            const pid_t pid = orvantic.Pid();
            ASSERT_TRUE(orvantic.PressEnter()) << said();
            ASSERT_TRUE(orvantic.WaitForOwnWrites(1, 1)) << "a run starts; " << said();
            const std::vector<pid_t> guards = ChildrenOf(pid);
            ASSERT_EQ(guards.size(), 1u) << "the run's guard";
            std::this_thread::sleep_for(delay);
            if (xwayland)
                mutter.KillXWayland();
            else
                mutter.End();
            int status = 0;
            ASSERT_TRUE(orvantic.WaitForEnd(status, 30s)) << "the program ends by itself; " << said();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << DescribeStatus(status);
            EXPECT_NE(said().find("ended by the window system during a run; the run was stopped first"),
                      std::string::npos)
                << said();
            EXPECT_TRUE(WaitFor([&] { return Gone(guards.front()); })) << "the guard ends";
            int ownLast = -1;
            for (const PortWrite& write : orvantic.Writes())
                if (write.writer == pid)
                    ownLast = write.value;
            EXPECT_EQ(ownLast, 0) << "the program's own last write";
            std::printf("%s: the program ended with %s; its own last write %d\n", name.c_str(),
                        DescribeStatus(status).c_str(), ownLast);
        }
    }
}

// From 6.8 Qt draws a title bar in GNOME's style for a native window, the whole title on it, and
// the program stays one: a window no X11 tool can reach.
TEST(GnomeSession, WhereQtDrawsGnomesTitleBarTheWindowIsANativeWaylandOne) {
    Mutter mutter;
    ASSERT_TRUE(mutter.Running()) << mutter.Log();
    Program orvantic("gnome_native", STDERR_FILENO, mutter);
    EXPECT_TRUE(
        WaitFor([&] { return ConnectionsTo(orvantic.Pid(), mutter.WaylandSocket()) == 1; }, 30s, 10ms))
        << "the program holds a connection to the compositor";
    EXPECT_EQ(WindowOf(orvantic.Pid()), "") << "and shows no X11 window";
}
