/*
 * Creates the main window and runs its loop, showing exceptions that escape.
 */
#include "Forms.h"
#include "Unit1.h"

int main() {
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->SetTitle("Orvantic");
        Application->Run();
    } catch (const Exception& error) {
        Application->ShowException(error);
    } catch (...) {
        Application->ShowException(Exception(""));
    }
    // A caught exception also ends here, with status 0.
    return 0;
}
