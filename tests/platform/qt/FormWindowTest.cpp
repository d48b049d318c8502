#include "GuiTestSupport.h"
#include "Simulation.h"
#include "Unit1.h"
#include "qt/QtNative.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

TEST(QtWindow, IsBuiltAsDesigned) {
    QWidget& window = *Form1->GetNative().window;
    EXPECT_EQ(window.windowTitle(), "Orvantic");
    EXPECT_EQ(window.size(), QSize(182, 84));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "not resizable";
    EXPECT_EQ(window.pos(), QPoint(192, 103));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(window.font().families().value(0), "MS Sans Serif");
    EXPECT_EQ(window.font().pixelSize(), 11);
    EXPECT_EQ(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));

    QPushButton& button = *Form1->Button1->GetNative().widget;
    EXPECT_EQ(button.geometry(), QRect(52, 16, 75, 25));
    EXPECT_EQ(button.text(), "Run / Stop");
    EXPECT_TRUE(button.isDefault());

    const TStatusBar::Native& bar = Form1->StatusBar1->GetNative();
    EXPECT_EQ(bar.bar->geometry(), QRect(0, 65, 182, 19));
    ASSERT_EQ(bar.panels.size(), 1u);
    EXPECT_GE(bar.panels[0]->width(), 50);
}

TEST(QtWindow, ShowsTheProgramsIcon) {
    const QList<QSize> sizes = Form1->GetNative().window->windowIcon().availableSizes();
    for (int size : {16, 24, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size << " px";
}

TEST(QtWindow, EnterClicksRunStop) {
    sim::Start(sim::Script({12, 0, 41, 500}, 0).WithoutPort());
    Form1->StatusBar1->SetPanelText(0, "");
    for (QWidget* target : {static_cast<QWidget*>(Form1->GetNative().window.get()),
                            static_cast<QWidget*>(Form1->Button1->GetNative().widget)}) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_NE(Form1->ClockThread, nullptr) << target->objectName().toStdString();
        EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Running");
        ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
    }
}

// The reason for a failed run, in the panel and as the status bar's tooltip, as Qt shows them.
TEST(QtWindow, ShowsWhyARunFailedInThePanelAndItsTooltip) {
    sim::Start(sim::Script({12, 0, 41, 500}, 0)
                   .WithoutPort("No port: not in group lp",
                                "No access to the parallel port at 0x378: /dev/parport0: permission denied"));
    Form1->Button1->Click();
    ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
    const TStatusBar::Native& bar = Form1->StatusBar1->GetNative();
    EXPECT_EQ(bar.panels[0]->text(), "No port: not in group lp");
    EXPECT_EQ(bar.bar->toolTip(),
              "No access to the parallel port at 0x378: /dev/parport0: permission denied");
    EXPECT_LE(bar.panels[0]->fontMetrics().horizontalAdvance(bar.panels[0]->text()),
              bar.panels[0]->contentsRect().width())
        << "the summary fits the panel";
}

TEST(QtWindow, AnErrorInAHandlerIsShownInTheErrorBox) {
    TForm1 form;
    form.Button1->OnClick = [](TObject*) { throw Exception("The port is on fire"); };
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    });
    form.Button1->Click();
    EXPECT_EQ(title, "Orvantic");
    EXPECT_EQ(text, "The port is on fire");
    EXPECT_EQ(icon, QMessageBox::Critical);
}
