#include "EndMidTick.h"
#include "Unit1.h"

#include <gtest/gtest.h>

TEST(Shutdown, ClosingTheWindowMidTickLeavesTheLineLowAndTheWindowUntouched) {
    EndMidTickAndCheck([] { Form1->Close(); }, true);
}
