#pragma once

#include "Forms.h"

class TClockThread;

// The main window: one "Run / Stop" button and a status bar whose first panel carries the reports.
class TForm1 : public TForm {
  public:
    TForm1();

    TStatusBar* StatusBar1;
    TButton* Button1;
    TClockThread* ClockThread = nullptr; // the worker of the current run, until it reports its end

    void Button1Click(TObject* Sender);
    void ClockThreadDone();
};

extern TForm1* Form1;

// The window as designed.
const TFormDescription& Form1Description();
