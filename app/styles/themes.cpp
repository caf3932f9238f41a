/*
 * Holds the application's three full theme sheets as string constants, the name-to-sheet list that
 * the theme combo reads, and a name lookup into that list. window_sheet builds a second, overlay
 * sheet for each theme by filling one template with seven colours. It matches the same display
 * names separately, so a theme added to THEMES needs its own branch there, or its overlay comes
 * back empty.
 */
#include "themes.h"

namespace tonvale::styles {

namespace {

// This sheet includes QWidget among its selectors, so every widget takes its background, text
// colour and font. Checked buttons and #analyzeButton share the gradient highlight. The slider
// handle's −8 px vertical margin lets it reach beyond the 4 px groove.
const QString DARK_KNIGHT = QStringLiteral(R"(QMainWindow, QDialog, QWidget {
    font-size: 10.5pt;
    background-color: #0d1117;
    color: #e8eef7;
    font-family: 'Segoe UI', 'Helvetica', 'Arial', sans-serif;
}
QGroupBox {
    background-color: rgba(13, 17, 23, 0.86);
    border: 1px solid #273042;
    border-radius: 6px;
    margin-top: 10px;
    font-weight: 600;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top center;
    padding: 0 8px;
    color: #d7e3f7;
}
QPushButton {
    background-color: #121722;
    color: #e8eef7;
    border: 1px solid #2b3850;
    padding: 8px 12px;
    border-radius: 6px;
    font-weight: 700;
}
QPushButton:hover {
    border-color: #4aa3ff;
    background-color: #1c263a;
}
QPushButton:pressed {
    background-color: #0f1520;
}
QPushButton:checked, QPushButton#analyzeButton {
    color: #ffffff;
    font-weight: bold;
    border: 1px solid #56c9ff;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ff4dd2, stop:0.5 #ff9a35, stop:1 #21e6ff);
}
QListWidget, QLineEdit, QComboBox {
    background-color: #0f1520;
    border: 1px solid #273042;
    border-radius: 6px;
    padding: 5px;
}
QListWidget::item:selected {
    color: #0b0f16;
    border: 1px solid #56c9ff;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ff4dd2, stop:0.5 #ff9a35, stop:1 #21e6ff);
}
QSlider::groove:horizontal {
    border: 1px solid #273042;
    height: 4px;
    background: #141c2a;
    border-radius: 2px;
}
QSlider::handle:horizontal {
    background: #0b0f16;
    border: 2px solid #7ce8ff;
    width: 16px;
    margin: -8px 0;
    border-radius: 9px;
}
)");

// Uses the same selectors and layout values as the dark sheet, with only colours and button weight
// changed. The highlight is a flat colour rather than a gradient.
const QString ARCTIC_LIGHT = QStringLiteral(R"(QMainWindow, QDialog, QWidget {
    font-size: 10.5pt;
    background-color: #f0f2f5;
    color: #1c1e21;
    font-family: 'Segoe UI', 'Helvetica', 'Arial', sans-serif;
}
QGroupBox {
    background-color: #ffffff;
    border: 1px solid #d0d7de;
    border-radius: 6px;
    margin-top: 10px;
    font-weight: 600;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top center;
    padding: 0 8px;
    color: #333;
}
QPushButton {
    background-color: #f6f8fa;
    color: #1c1e21;
    border: 1px solid #d0d7de;
    padding: 8px 12px;
    border-radius: 6px;
    font-weight: 600;
}
QPushButton:hover {
    border-color: #0078d4;
    background-color: #eef5fc;
}
QPushButton:pressed {
    background-color: #dbeaf7;
}
QPushButton:checked, QPushButton#analyzeButton {
    color: #ffffff;
    font-weight: bold;
    border: 1px solid #005a9e;
    background-color: #0078d4;
}
QListWidget, QLineEdit, QComboBox {
    background-color: #ffffff;
    border: 1px solid #d0d7de;
    border-radius: 6px;
    padding: 5px;
}
QListWidget::item:selected {
    color: #ffffff;
    background-color: #0078d4;
}
QSlider::groove:horizontal {
    border: 1px solid #d0d7de;
    height: 4px;
    background: #e5e7ea;
    border-radius: 2px;
}
QSlider::handle:horizontal {
    background: #ffffff;
    border: 2px solid #0078d4;
    width: 16px;
    margin: -8px 0;
    border-radius: 9px;
}
)");

// Differs from the other two in more than colour: a different font family, a 4 px corner radius, a
// 6 px groove and an 18 px handle.
const QString RETRO_GROOVE = QStringLiteral(R"(QMainWindow, QDialog, QWidget {
    font-size: 10.5pt;
    background-color: #3d2c22;
    color: #f3e5d0;
    font-family: 'Verdana', 'Geneva', sans-serif;
}
QGroupBox {
    background-color: #4a372c;
    border: 1px solid #694d3c;
    border-radius: 6px;
    margin-top: 10px;
    font-weight: 600;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top center;
    padding: 0 8px;
    color: #f3e5d0;
}
QPushButton {
    background-color: #7a5c49;
    color: #f3e5d0;
    border: 1px solid #9c7861;
    padding: 8px 12px;
    border-radius: 4px;
    font-weight: 700;
}
QPushButton:hover {
    border-color: #f4a261;
    background-color: #8b6b57;
}
QPushButton:pressed {
    background-color: #694d3c;
}
QPushButton:checked, QPushButton#analyzeButton {
    color: #3d2c22;
    font-weight: bold;
    border: 1px solid #e76f51;
    background-color: #f4a261;
}
QListWidget, QLineEdit, QComboBox {
    background-color: #2b1d16;
    border: 1px solid #694d3c;
    border-radius: 4px;
    padding: 5px;
}
QListWidget::item:selected {
    color: #2b1d16;
    background-color: #e76f51;
}
QSlider::groove:horizontal {
    border: 1px solid #694d3c;
    height: 6px;
    background: #2b1d16;
    border-radius: 3px;
}
QSlider::handle:horizontal {
    background: #f3e5d0;
    border: 2px solid #2b1d16;
    width: 18px;
    margin: -8px 0;
    border-radius: 9px;
}
)");

// Colours of the window's additions, one set per theme.
struct WindowColours {
    // Fills %1: the text of disabled controls and labels.
    const char* muted_text;
    // Fills %2: the background of disabled controls and of a disabled slider handle.
    const char* muted_background;
    // Fills %3: the dashed border of disabled controls and the border of a disabled slider handle.
    const char* muted_border;
    // Fills %4: the background of a disabled #analyzeButton, which has its own rule because its
    // enabled rule sets background rather than background-color.
    const char* accent_disabled;
    // Fills %5 to %7 in order: the timeline's background, alternate background and selection
    // colour.
    const char* timeline_base;
    const char* timeline_lane;
    const char* timeline_wave;
};

// A single arg call with seven arguments replaces %1 through %7 in one pass. A substituted colour
// can therefore never be read as another placeholder.
QString window_sheet_from(const WindowColours& c)
{
    return QStringLiteral(R"(QLabel, QCheckBox, QRadioButton {
    background: transparent;
}
QPushButton:disabled, QComboBox:disabled, QLineEdit:disabled {
    color: %1;
    background-color: %2;
    border: 1px dashed %3;
}
QPushButton#analyzeButton:disabled {
    color: %1;
    background: %4;
    border: 1px dashed %3;
}
QSlider::handle:horizontal:disabled {
    border-color: %3;
    background: %2;
}
QLabel:disabled {
    color: %1;
}
QWidget#timeline {
    background-color: %5;
    alternate-background-color: %6;
    selection-background-color: %7;
}
)")
        .arg(QLatin1String(c.muted_text), QLatin1String(c.muted_background),
             QLatin1String(c.muted_border), QLatin1String(c.accent_disabled),
             QLatin1String(c.timeline_base), QLatin1String(c.timeline_lane),
             QLatin1String(c.timeline_wave));
}

}  // namespace

// Names are compared exactly, case included, against the same display names that THEMES lists.
QString window_sheet(const QString& name)
{
    if (name == QStringLiteral("Dark Knight"))
        return window_sheet_from(
            {"#5b6579", "#0f131a", "#2a3343", "#1a2130", "#0f1520", "#141c2a", "#4aa3ff"});
    if (name == QStringLiteral("Arctic Light"))
        return window_sheet_from(
            {"#9aa1aa", "#eceef1", "#c5ccd4", "#b9d3ea", "#ffffff", "#f3f5f8", "#0078d4"});
    if (name == QStringLiteral("Retro Groove"))
        return window_sheet_from(
            {"#a08a78", "#4f3b2f", "#7a604e", "#8a6a55", "#2b1d16", "#3a2a20", "#f4a261"});
    // An unknown name yields an empty QString, so appending the result to a sheet leaves it
    // unchanged.
    return {};
}

// Defined after the three sheets in this file, so they are already built when this list is
// initialised.
const std::vector<Theme> THEMES = {
    {QStringLiteral("Dark Knight"), DARK_KNIGHT},
    {QStringLiteral("Arctic Light"), ARCTIC_LIGHT},
    {QStringLiteral("Retro Groove"), RETRO_GROOVE},
};

// The search is linear and returns the first entry whose name matches. The pointer refers to a
// member of the const global list, so it stays valid for the rest of the program.
const QString* theme_style_sheet(const QString& name)
{
    for (const Theme& theme : THEMES)
        if (theme.name == name)
            return &theme.style_sheet;
    return nullptr;
}

}  // namespace tonvale::styles
