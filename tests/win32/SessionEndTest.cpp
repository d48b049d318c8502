#include "EndMidTick.h"
#include "Unit1.h"
#include "win32/Win32Native.h"

#include <gtest/gtest.h>

// Logging off or shutting Windows down ends the program as closing its window does, before
// Windows takes the process away.
TEST(SessionEnd, EndsTheProgramAsClosingTheWindowDoes) {
    EndMidTickAndCheck(
        [] { PostMessageW(Form1->GetNative().window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF); }, false);
}
