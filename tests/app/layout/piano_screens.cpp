// Not a test: shows the piano window in each theme, at the size it opens with and at its
// smallest, and saves what it draws as PNG files into the given folder.
// Usage (under Xvfb): DISPLAY=:64 layout_piano_screens OUT_DIR
#include "tests/support/fake_engine.h"

#include "app/piano/piano_window.h"
#include "app/styles/themes.h"

#include <QApplication>
#include <QDir>
#include <QThread>

#include <cstdio>

namespace {

void settle(int ms)
{
    for (int i = 0; i < ms / 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

bool shoot(QWidget& window, const QString& path)
{
    const bool saved = window.grab().save(path);
    std::printf("%s %d×%d -> %s\n", saved ? "saved" : "FAILED", window.width(), window.height(),
                qPrintable(path));
    return saved;
}

QString file_name(const QString& look, const char* size)
{
    return QStringLiteral("piano_") + look.toLower().replace(' ', '_') + '_' + size + ".png";
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    piano_test::ScopedFakeEngine fake_engine;
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    int failures = 0;
    const auto shoot_both_sizes = [&](const QString& look, int octaves) {
        piano::PianoWindow window(3, octaves);
        window.show();
        settle(500);
        failures += !shoot(window, out.filePath(file_name(look, "default")));
        window.resize(1, 1);
        settle(500);
        failures += !shoot(window, out.filePath(file_name(look, "minimum")));
    };
    for (const auto& theme : tonvale::styles::THEMES) {
        app.setStyleSheet(theme.style_sheet);
        shoot_both_sizes(theme.name, 4);
    }
    QApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    app.setFont(QFont(QStringLiteral("Segoe UI"), 10));
    app.setStyleSheet(tonvale::styles::load_stylesheet());
    shoot_both_sizes(QStringLiteral("standalone"), 3);
    return failures == 0 ? 0 : 1;
}
