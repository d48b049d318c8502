#pragma once

#include "Forms.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

#include <memory>
#include <vector>

// The Qt widgets behind our classes; shared by the backend's files and its own tests.

struct TApplication::Native {
    std::unique_ptr<QApplication> app;
};

struct TForm::Native {
    const TForm* owner;
    std::unique_ptr<QWidget> window;
    QPushButton* defaultButton = nullptr;
};

struct TButton::Native {
    QPushButton* widget;
};

struct TStatusBar::Native {
    QStatusBar* bar;
    std::vector<QLabel*> panels;
};
