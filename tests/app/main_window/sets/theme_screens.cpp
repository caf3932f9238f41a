// Shows the main window, then the arpeggiator preview over it, in each theme
// and screenshots the whole X display with ImageMagick's `import` into the given folder.
// Usage (under Xvfb): DISPLAY=:98 sets_theme_screens OUT_DIR
#include "app/main_window/arp_preview_dialog.h"
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/tonvale_gui.h"
#include "app/styles/themes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

void settle(int ms)
{
    // Waits about ms milliseconds in 20 ms steps, processing events each step so repaints happen;
    // 600 gives 30 rounds.
    for (int i = 0; i < ms / 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir sets_dir;
    // Chord sets go to a temporary file, so saving Verse leaves the user's own file alone.
    tonvale::ScopedChordSetsPath redirect(sets_dir.filePath("chord_sets.json"));

    tonvale::TonvaleGUI window;
    for (const char* chord : {"C", "Am", "F", "G7"})
        window.chord_editor_list->addItem(new tonvale::ChordItem(chord));
    window.chord_editor_list->setCurrentRow(1);
    window.set_name_edit->setText("Verse");
    window.save_current_set();
    window.show();

    int failures = 0;
    const auto shoot_each_theme = [&](const QString& prefix) {
        for (const auto& theme : tonvale::styles::THEMES) {
            window.set_theme(theme.name);
            settle(600);
            // File names join the prefix and the lowercased theme name with spaces as underscores.
            const QString file = prefix + theme.name.toLower().replace(' ', '_') + ".png";
            const QString path = QDir(out_dir).filePath(file);
            // Each non-zero exit of import counts as a failure, and main returns 1 if any shot
            // failed.
            const int rc = QProcess::execute("import", {"-window", "root", path});
            std::printf("%s -> %s (import exit %d)\n", qPrintable(theme.name), qPrintable(path),
                        rc);
            failures += rc != 0;
        }
    };
    shoot_each_theme("main_");

    tonvale::ArpPreviewDialog arp(&window, window._get_current_progression(), 96);
    arp.swing_slider_widget->setValue(50);
    arp.refresh_preview();
    // The dialog stays shown over the window, so the second round of shots has both.
    arp.show();
    shoot_each_theme("arp_");
    return failures == 0 ? 0 : 1;
}
