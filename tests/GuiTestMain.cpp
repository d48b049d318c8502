#include "Forms.h"
#include "Thread.h"
#include "Unit1.h"

#include <gtest/gtest.h>

// The program's own start-up, short of the event loop: tests drive the loop themselves.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->SetTitle("Orvantic");
    Form1->Show();
    const int result = RUN_ALL_TESTS();
    // As the application does when its loop ends.
    TThread::ShutdownAll();
    return result;
}
