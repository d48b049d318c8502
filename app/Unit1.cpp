#include "Unit1.h"

#include "Unit2.h"

TForm1* Form1 = nullptr;

const TFormDescription& Form1Description() {
    static const TFormDescription description{
        "Form1",
        "Orvantic",
        TBorderStyle::Dialog,
        192,
        103,
        182,
        84,
        TColor::BtnFace,
        {"MS Sans Serif", -11},
        {{"Button1", {52, 16, 75, 25}, "Run / Stop", true, 1}},
        {{"StatusBar1", {0, 65, 182, 19}, false, {50}}},
    };
    return description;
}

TForm1::TForm1()
    : TForm(Form1Description()), StatusBar1(FindStatusBar("StatusBar1")), Button1(FindButton("Button1")) {
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
}

void TForm1::Button1Click(TObject*) {
    if (ClockThread) {
        // Running or already stopping: the worker ends after its current pass and reports back.
        ClockThread->Terminate();
        return;
    }
    StatusBar1->SetPanelText(0, "Running");
    StatusBar1->SetHint(""); // a failed run's reason is no longer news
    ClockThread = new TClockThread(true);
    ClockThread->SetPriority(tpNormal);
    ClockThread->Resume();
}

void TForm1::ClockThreadDone() {
    ClockThread = nullptr;
}
