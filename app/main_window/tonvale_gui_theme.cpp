#include "app/common/availability.h"
#include "tonvale_gui.h"

#if TONVALE_WITH_STYLES
#include "app/styles/themes.h"
#endif

#include <QApplication>
#include <QComboBox>

namespace tonvale {

QStringList TonvaleGUI::_theme_names()
{
    QStringList names;
#if TONVALE_WITH_STYLES
    for (const auto& theme : styles::THEMES)
        names.append(theme.name);
#endif
    return names;
}

std::optional<QString> TonvaleGUI::_theme_style_sheet([[maybe_unused]] const QString& name)
{
#if TONVALE_WITH_STYLES
    if (const QString* sheet = styles::theme_style_sheet(name))
        return *sheet;
#endif
    return std::nullopt;
}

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
