#include "app/common/availability.h"
#include "tonvale_gui.h"

#include "app/common/settings.h"

#if TONVALE_WITH_STYLES
#include "app/styles/themes.h"
#endif

#include <QApplication>
#include <QComboBox>
#include <QSettings>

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
#if TONVALE_WITH_STYLES
    // The window's own additions (disabled look, labels, timeline) stay with this window.
    setStyleSheet(styles::window_sheet(name));
#endif
    open_settings()->setValue(QStringLiteral("window/theme"), name);
    // The combo's change signal calls back once with the same name and stops there.
    if (theme_combo && theme_combo->currentText() != name)
        theme_combo->setCurrentText(name);
}

}  // namespace tonvale
