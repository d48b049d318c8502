#pragma once

#include "Exception.h"
#include "FormDescription.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Our small window class library. The classes are toolkit-neutral; one backend per platform
// (platform/qt, platform/win32) implements them. Everything here is used on the main thread only.

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TButton : public TObject {
  public:
    struct Native;
    TButton(std::string name, std::unique_ptr<Native> native);
    ~TButton() override;

    const std::string& Name() const { return name_; }
    std::string Caption() const;
    // Runs OnClick as a user's click would, errors included.
    void Click();
    TNotifyEvent OnClick;

    Native& GetNative() const { return *native_; }

  private:
    std::string name_;
    std::unique_ptr<Native> native_;
};

class TStatusBar : public TObject {
  public:
    struct Native;
    TStatusBar(std::string name, std::unique_ptr<Native> native);
    ~TStatusBar() override;

    const std::string& Name() const { return name_; }
    int PanelCount() const;
    std::string PanelText(int index) const;
    void SetPanelText(int index, const std::string& text);
    // The tooltip shown while the mouse rests on the bar; empty for none.
    std::string Hint() const;
    void SetHint(const std::string& hint);

    Native& GetNative() const { return *native_; }

  private:
    std::string name_;
    std::unique_ptr<Native> native_;
};

class TForm : public TObject {
  public:
    struct Native;
    explicit TForm(const TFormDescription& description);
    ~TForm() override;

    std::string Caption() const;
    void Show();
    // Closes the window; closing the main form ends the application's event loop.
    void Close();

    TButton* FindButton(const std::string& name) const;
    TStatusBar* FindStatusBar(const std::string& name) const;

    Native& GetNative() const { return *native_; }

  private:
    std::unique_ptr<Native> native_;
    std::vector<std::unique_ptr<TButton>> buttons_;
    std::vector<std::unique_ptr<TStatusBar>> statusBars_;
};

class TApplication {
  public:
    struct Native;
    TApplication();
    ~TApplication();

    void Initialize();

    // Creates a form and hands it to the application, which keeps it for the rest of the run.
    // The first form created becomes the main form.
    template <class TFormClass> void CreateForm(TFormClass*& reference) {
        auto form = std::make_unique<TFormClass>();
        reference = form.get();
        AddForm(std::move(form));
    }

    std::string Title() const { return title_; }
    void SetTitle(const std::string& title);

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

    // Shows the main form and runs the event loop until it is closed; then stops the
    // threads that are still running, without letting them touch the windows.
    void Run();
    // Handles the events that are waiting, then returns.
    void ProcessMessages();

    // The standard error display: a message box with an error icon, titled with the title.
    void ShowException(const Exception& error);
    // Runs an event handler, showing any error it raises instead of letting it through the loop.
    void HandleEvent(const std::function<void()>& handler);

    // Backends call this when a form's window closes. Closing the main form ends the program:
    // from then on no thread touches the windows, even before the event loop has wound down.
    void FormClosed(const TForm* form);

    Native& GetNative() const { return *native_; }

  private:
    void AddForm(std::unique_ptr<TForm> form);

    std::unique_ptr<Native> native_;
    std::vector<std::unique_ptr<TForm>> forms_;
    std::string title_;
};

extern TApplication* Application;
