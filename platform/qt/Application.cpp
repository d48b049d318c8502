#include "DisplayOrExit.h"
#include "MainThread.h"
#include "QtNative.h"
#include "TerminationSignals.h"
#include "Thread.h"
#include "WindowSystemChoice.h"

#include <QDirIterator>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

namespace {

// The program's icon in all the sizes the program carries under :/icon; none where it carries none.
QIcon ProgramIcon() {
    QIcon icon;
    QDirIterator files(":/icon", {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        icon.addFile(files.next());
    return icon;
}

} // namespace

TApplication::TApplication() : native_(std::make_unique<Native>()) {}

TApplication::~TApplication() {
    // Windows before the application object they belong to.
    forms_.clear();
    native_->app.reset();
}

void TApplication::Initialize() {
    if (native_->app)
        return;
    // The program takes no arguments: Qt sees none of the command line either, only the backend
    // the program chose for itself, which its child processes do not inherit as they would a
    // variable. Should the X display not open after all, Qt's Wayland backend is the one tried next.
    static int argc = 1;
    static char name[] = "orvantic";
    static char platformOption[] = "-platform";
    static char x11First[] = "xcb;wayland";
    static char* argv[] = {name, nullptr, nullptr, nullptr};
    if (ThroughXWayland()) {
        argv[1] = platformOption;
        argv[2] = x11First;
        argc = 3;
    }
    native_->app = OpenDisplayOrExit(argc, argv);
    // Until the program sets its title, errors at start are titled with its name.
    title_ = name;
    QApplication::setApplicationName("orvantic");
    QGuiApplication::setDesktopFileName("orvantic");
    QApplication::setWindowIcon(ProgramIcon());
    main_thread::ServeRequestsWhile(*native_->app);
    CloseMainFormOnTerminationSignals(native_->app.get());
}

void TApplication::Run() {
    if (TForm* main = MainForm())
        main->Show();
    QApplication::exec();
    TThread::ShutdownAll();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplication::ShowException(const Exception& error) {
    if (!native_->app) {
        std::fprintf(stderr, "%s: %s\n", title_.c_str(), error.what());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_), QString::fromUtf8(error.what()),
                    QMessageBox::Ok);
    box.exec();
}
