#include "Forms.h"

#include "Thread.h"

// The application object and its windows live until the process ends and go with it: when static
// destructors run, the window toolkit's own statics may already be gone.
TApplication* Application = new TApplication;

void TButton::Click() {
    Application->HandleEvent([this] {
        if (OnClick)
            OnClick(this);
    });
}

TButton* TForm::FindButton(const std::string& name) const {
    for (const auto& button : buttons_)
        if (button->Name() == name)
            return button.get();
    throw Exception("No button named " + name);
}

TStatusBar* TForm::FindStatusBar(const std::string& name) const {
    for (const auto& bar : statusBars_)
        if (bar->Name() == name)
            return bar.get();
    throw Exception("No status bar named " + name);
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    forms_.push_back(std::move(form));
}

void TApplication::FormClosed(const TForm* form) {
    if (form == MainForm())
        TThread::StopSynchronizing();
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Exception& error) {
        ShowException(error);
    } catch (...) {
        // Only the library's own errors carry a message meant for the user.
        ShowException(Exception(""));
    }
}
