#include "DisplayOrExit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QtMessageHandler toolkitHandler = nullptr;

std::string Described(const char* variable) {
    const char* value = std::getenv(variable);
    return std::string(variable) + (value && *value ? " is \"" + std::string(value) + "\"" : " is not set");
}

void SayNoDisplay() {
    std::string looked = Described("WAYLAND_DISPLAY") + ", " + Described("DISPLAY");
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform)
        looked += ", " + Described("QT_QPA_PLATFORM");
    std::fprintf(stderr,
                 "orvantic: found no display to open its window on (%s)\n"
                 "orvantic: start it in a Wayland or X11 desktop session (for Wayland, install qt6-wayland), "
                 "or on a virtual display: xvfb-run -a orvantic\n",
                 looked.c_str());
}

// While the application object is being made, the one thing Qt gives up on is a display: every
// platform it tried failed to open one. Its earlier warnings, which say why, go out as before.
void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        toolkitHandler(type, context, message);
        return;
    }
    SayNoDisplay();
    // Nothing of the program is running yet, and half a Qt must not be torn down by exit().
    _exit(1);
}

} // namespace

std::unique_ptr<QApplication> OpenDisplayOrExit(int& argc, char** argv) {
    toolkitHandler = qInstallMessageHandler(&OnToolkitMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    return application;
}
