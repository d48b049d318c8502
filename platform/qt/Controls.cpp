#include "QtNative.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>

namespace {

// A top-level window that, like a dialog, lets Enter click its default button.
class FormWindow : public QWidget {
  public:
    explicit FormWindow(TForm::Native& form) : form_(form) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && form_.defaultButton && event->modifiers() == Qt::NoModifier) {
            form_.defaultButton->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        Application->FormClosed(form_.owner);
        QWidget::closeEvent(event);
    }

  private:
    TForm::Native& form_;
};

QRect ToRect(const TBounds& bounds) {
    return {bounds.Left, bounds.Top, bounds.Width, bounds.Height};
}

QFont ToFont(const TFontDescription& font) {
    QFont result;
    result.setFamilies(
        {QString::fromStdString(font.Name), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    if (font.Height < 0)
        result.setPixelSize(-font.Height);
    else
        result.setPixelSize(font.Height);
    return result;
}

Qt::WindowFlags ToFlags(TBorderStyle border) {
    if (border == TBorderStyle::Sizeable)
        return Qt::Window;
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

QPalette::ColorRole ToRole(TColor color) {
    return color == TColor::BtnFace ? QPalette::Button : QPalette::Base;
}

} // namespace

TForm::TForm(const TFormDescription& description) : native_(std::make_unique<Native>()) {
    native_->owner = this;
    auto window = std::make_unique<FormWindow>(*native_);
    window->setObjectName(QString::fromStdString(description.Name));
    window->setWindowFlags(ToFlags(description.BorderStyle));
    window->setWindowTitle(QString::fromStdString(description.Caption));
    window->setFont(ToFont(description.Font));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(ToRole(description.Color)));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    if (description.BorderStyle == TBorderStyle::Dialog)
        window->setFixedSize(description.ClientWidth, description.ClientHeight);
    else
        window->resize(description.ClientWidth, description.ClientHeight);
    window->move(description.Left, description.Top);

    std::vector<std::pair<int, QPushButton*>> tabOrder;
    for (const TButtonDescription& b : description.Buttons) {
        auto* widget = new QPushButton(QString::fromStdString(b.Caption), window.get());
        widget->setObjectName(QString::fromStdString(b.Name));
        widget->setGeometry(ToRect(b.Bounds));
        widget->setDefault(b.Default);
        if (b.Default)
            native_->defaultButton = widget;
        auto button =
            std::make_unique<TButton>(b.Name, std::make_unique<TButton::Native>(TButton::Native{widget}));
        TButton* owner = button.get();
        QObject::connect(widget, &QPushButton::clicked, [owner] { owner->Click(); });
        buttons_.push_back(std::move(button));
        tabOrder.emplace_back(b.TabOrder, widget);
    }
    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    if (!tabOrder.empty())
        window->setFocusProxy(tabOrder.front().second);

    for (const TStatusBarDescription& s : description.StatusBars) {
        auto* bar = new QStatusBar(window.get());
        bar->setObjectName(QString::fromStdString(s.Name));
        bar->setSizeGripEnabled(false);
        bar->setGeometry(ToRect(s.Bounds));
        std::vector<int> widths =
            s.SimplePanel || s.PanelWidths.empty() ? std::vector<int>{0} : s.PanelWidths;
        std::vector<QLabel*> panels;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            auto* panel = new QLabel(bar);
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            panel->setMinimumWidth(widths[i]);
            const bool last = i + 1 == widths.size();
            bar->addWidget(panel, last ? 1 : 0);
            panels.push_back(panel);
        }
        statusBars_.push_back(std::make_unique<TStatusBar>(
            s.Name, std::make_unique<TStatusBar::Native>(TStatusBar::Native{bar, panels})));
    }
    native_->window = std::move(window);
}

TForm::~TForm() = default;

std::string TForm::Caption() const {
    return native_->window->windowTitle().toStdString();
}

void TForm::Show() {
    native_->window->show();
    native_->window->activateWindow();
    native_->window->setFocus();
}

void TForm::Close() {
    native_->window->close();
}

TButton::TButton(std::string name, std::unique_ptr<Native> native)
    : name_(std::move(name)), native_(std::move(native)) {}

TButton::~TButton() = default;

std::string TButton::Caption() const {
    return native_->widget->text().toStdString();
}

TStatusBar::TStatusBar(std::string name, std::unique_ptr<Native> native)
    : name_(std::move(name)), native_(std::move(native)) {}

TStatusBar::~TStatusBar() = default;

int TStatusBar::PanelCount() const {
    return static_cast<int>(native_->panels.size());
}

std::string TStatusBar::PanelText(int index) const {
    return native_->panels.at(index)->text().toStdString();
}

void TStatusBar::SetPanelText(int index, const std::string& text) {
    native_->panels.at(index)->setText(QString::fromStdString(text));
}

std::string TStatusBar::Hint() const {
    return native_->bar->toolTip().toStdString();
}

void TStatusBar::SetHint(const std::string& hint) {
    native_->bar->setToolTip(QString::fromStdString(hint));
}
