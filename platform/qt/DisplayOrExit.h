#pragma once

#include <QApplication>

#include <memory>

// Makes Qt's application object, which opens the display. Where Qt can open none it gives up by
// abort(), advising a reinstall; instead the program says on standard error which display it looked
// for and what would give it one, and ends with status 1. No message box can show there.
std::unique_ptr<QApplication> OpenDisplayOrExit(int& argc, char** argv);
