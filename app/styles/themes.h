#pragma once

#include <QString>

#include <vector>

namespace tonvale::styles {

struct Theme {
    QString name;
    QString style_sheet;
};

// The application-wide themes, in the order the theme combo lists them.
extern const std::vector<Theme> THEMES;

// The sheet of the named theme, or nullptr for a name not in THEMES.
const QString* theme_style_sheet(const QString& name);

// What the main window lays over the named theme: a disabled state that reads as
// disabled, labels that let the box behind them show, and the timeline's colours.
// Empty for a name not in THEMES.
QString window_sheet(const QString& name);

// The piano's own sheet, for when the piano runs as a program of its own.
QString load_stylesheet();

// The piano's own sheet with what its window needs besides: its sheet styles only main
// windows and dialogs, so the piano window (a plain widget) kept a light background under
// the pale clip-list title, and its boxes kept dark arrows on dark buttons.
QString load_standalone_stylesheet();

}  // namespace tonvale::styles
