#pragma once

#include <string>
#include <vector>

// A window described as data; each toolkit backend builds its native window from it.
// Positions and sizes are pixels at 96 dpi, the density the descriptions are designed for.

struct TBounds {
    int Left;
    int Top;
    int Width;
    int Height;
};

enum class TBorderStyle {
    Sizeable,
    Dialog, // fixed size, no minimize or maximize box
};

enum class TColor {
    Window,  // the system's window background
    BtnFace, // the system's button-face colour
};

struct TFontDescription {
    std::string Name; // tried first; the system's sans-serif face stands in where it is missing
    int Height;       // negative: character height in pixels, as the classic form files store it
};

struct TButtonDescription {
    std::string Name;
    TBounds Bounds;
    std::string Caption;
    bool Default; // Enter pressed anywhere in the window clicks it
    int TabOrder;
};

struct TStatusBarDescription {
    std::string Name;
    TBounds Bounds;
    bool SimplePanel;             // true: one plain text; false: the panels below
    std::vector<int> PanelWidths; // the last panel stretches to the bar's right edge
};

struct TFormDescription {
    std::string Name;
    std::string Caption;
    TBorderStyle BorderStyle;
    int Left;
    int Top;
    int ClientWidth;
    int ClientHeight;
    TColor Color;
    TFontDescription Font;
    std::vector<TButtonDescription> Buttons;
    std::vector<TStatusBarDescription> StatusBars;
};
