#include "app/piano/piano_window.h"

#include "app/common/availability.h"

#if TONVALE_PIANO_HAS_STYLES
#include "app/styles/themes.h"
#endif

#include <QApplication>
#include <QFont>

namespace piano {

int run_standalone(int argc, char** argv)
{
    tonvale::print_piano_module_warnings();
    // The piano's sheet colours only dialogs and message boxes; without propagation their
    // labels and check boxes would keep dark text on the dark background.
    QApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    QApplication app(argc, argv);
    app.setFont(QFont(QStringLiteral("Segoe UI"), 10));
#if TONVALE_PIANO_HAS_STYLES
    app.setStyleSheet(tonvale::styles::load_standalone_stylesheet());
#endif
    PianoWindow window(3, 3);
    window.show();
    return app.exec();
}

}  // namespace piano
