#pragma once

#include <QObject>

// Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl+C, kill, the end of a session, Ctrl+\) into
// closing the main form, so that the program ends as it does when the user closes the window: a
// running worker finishes its tick with the line low.
void CloseMainFormOnTerminationSignals(QObject* owner);
