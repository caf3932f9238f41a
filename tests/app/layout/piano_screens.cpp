// Not a test: shows the piano window in each theme beside the main window, and on its own in
// the stand-alone look, at the size it opens with and at its smallest; saves what the window
// draws and what the whole screen shows as PNG files into the given folder.
// Usage (under Xvfb, e.g. Xvfb :98 -screen 0 1366x768x24): DISPLAY=:98 layout_piano_screens OUT_DIR
#include "tests/support/fake_engine.h"

#include "app/main_window/chord_set_store.h"
#include "app/main_window/tonvale_gui.h"
#include "app/piano/piano_window.h"
#include "app/styles/themes.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

void settle(int ms)
{
    for (int i = 0; i < ms / 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

bool save(const QPixmap& picture, const QString& path, const QRect& where)
{
    const bool saved = picture.save(path);
    std::printf("%s %d×%d at %d,%d -> %s\n", saved ? "saved" : "FAILED", where.width(),
                where.height(), where.x(), where.y(), qPrintable(path));
    return saved;
}

QString file_name(const QString& look, const char* what)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("piano_%1x%2_").arg(screen.width()).arg(screen.height()) +
           look.toLower().replace(' ', '_') + '_' + what + ".png";
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    piano_test::ScopedFakeEngine fake_engine;
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir sets_dir;
    tonvale::ScopedChordSetsPath sets_path(sets_dir.filePath(QStringLiteral("chord_sets.json")));

    int failures = 0;
    const auto shoot = [&](const QString& look, int octaves, bool beside_main_window) {
        std::unique_ptr<tonvale::TonvaleGUI> main_window;
        if (beside_main_window) {
            main_window = std::make_unique<tonvale::TonvaleGUI>();
            // The main window starts in its remembered theme; the picture is of this one.
            main_window->set_theme(look);
            main_window->move(0, 0);
            main_window->show();
            settle(300);
        }
        piano::PianoWindow window(3, octaves);
        window.show();
        settle(700);
        QScreen* screen = QGuiApplication::primaryScreen();
        failures += !save(screen->grabWindow(0), out.filePath(file_name(look, "screen")),
                          window.frameGeometry());
        failures +=
            !save(window.grab(), out.filePath(file_name(look, "window")), window.frameGeometry());
        window.resize(1, 1);
        settle(500);
        failures +=
            !save(window.grab(), out.filePath(file_name(look, "minimum")), window.frameGeometry());
    };
    for (const auto& theme : tonvale::styles::THEMES) {
        app.setStyleSheet(theme.style_sheet);
        shoot(theme.name, 4, true);
    }
    QApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    app.setFont(QFont(QStringLiteral("Segoe UI"), 10));
    app.setStyleSheet(tonvale::styles::load_standalone_stylesheet());
    shoot(QStringLiteral("standalone"), 3, false);
    return failures == 0 ? 0 : 1;
}
