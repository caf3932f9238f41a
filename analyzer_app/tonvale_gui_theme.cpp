#include "common/availability.h"
#include "tonvale_gui.h"

#include <QApplication>
#include <QComboBox>

namespace tonvale {

// The theme table plugs in through these two lookups; without it there are
// no names and no sheets.
QStringList TonvaleGUI::_theme_names() { return {}; }

std::optional<QString> TonvaleGUI::_theme_style_sheet(const QString&) { return std::nullopt; }

void TonvaleGUI::set_theme(const QString& name)
{
    if (!HAS_THEMES)
        return;
    const auto sheet = _theme_style_sheet(name);
    if (!sheet)
        return;
    // The application's sheet, so every window and dialog follows at once.
    qApp->setStyleSheet(*sheet);
    // The combo's change signal calls back once with the same name and stops there.
    if (theme_combo && theme_combo->currentText() != name)
        theme_combo->setCurrentText(name);
}

}  // namespace tonvale
