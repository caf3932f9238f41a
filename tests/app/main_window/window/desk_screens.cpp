// Shows the main window with a recording, its analysis and a loop, in each theme at the
// default and at the minimum size, and screenshots the X display with ImageMagick's
// `import` into the given folder.
// Usage (under Xvfb): DISPLAY=:99 desk_screens OUT_DIR
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/progression_panel.h"
#include "app/main_window/timeline_widget.h"
#include "app/main_window/tonvale_gui.h"
#include "app/styles/themes.h"
#include "tests/app/main_window/analysis/audio_fixtures.h"
#include "tests/support/headless_qt.h"
#include "tests/support/recording_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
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

}  // namespace

int main(int argc, char** argv)
{
    test_support::isolate_settings();
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir work;
    tonvale::ScopedRecordingDialogs dialogs;

    // Thirty-odd seconds of I-IV-V-I in A# minor's relative, at 120 BPM.
    const QString song = work.filePath("cadence.wav");
    auto sequence = tonvale::test::transposed(tonvale::test::a_minor_cadence(), 1);
    sequence.repeats = 4;
    tonvale::test::write_wav(song, tonvale::test::synthesize(sequence, 22050), 22050);

    tonvale::TonvaleGUI window;
    window.load_audio_path(song);
    tonvale::AnalysisResult result{
        120, "A#", "Minor", {"A#m", "Cdim", "C#", "D#m", "Fm", "F#", "G#"}};
    const char* chords[] = {"A#m", "D#m", "F", "A#m"};
    for (int bar = 0; bar < 16; ++bar)
        result.song_bars.push_back({bar * 2.0, bar * 2.0 + 2.0, chords[bar % 4]});
    result.confidence = 0.82;
    result.second_key = "C#";
    result.second_mode = "Major";
    window._on_analysis_finished(result);
    // Practising the passage a little slower and a tone higher: the controls show their
    // values and the chord lane the chords as heard.
    window.speed_spin->setValue(75);
    window.pitch_spin->setValue(2);
    window.timeline->set_loop(8.0, 16.0);
    window.timeline->set_position(11500);
    window.chord_editor_list->setCurrentRow(2);
    window.show();
    settle(1500);  // the waveform is computed behind the window

    int failures = 0;
    const auto shoot_each_theme = [&](const QString& prefix) {
        for (const auto& theme : tonvale::styles::THEMES) {
            window.set_theme(theme.name);
            settle(600);
            const QString file = prefix + theme.name.toLower().replace(' ', '_') + ".png";
            const QString path = QDir(out_dir).filePath(file);
            const int rc = QProcess::execute("import", {"-window", "root", path});
            std::printf("%s -> %s (import exit %d) window %dx%d\n", qPrintable(theme.name),
                        qPrintable(path), rc, window.width(), window.height());
            failures += rc != 0;
        }
    };
    shoot_each_theme("desk_default_");
    // The whole of a small laptop screen.
    window.setGeometry(window.screen()->availableGeometry());
    settle(400);
    shoot_each_theme("desk_screen_");
    window.resize(window.minimumSizeHint());
    settle(400);
    std::printf("minimum size hint %dx%d\n", window.minimumSizeHint().width(),
                window.minimumSizeHint().height());
    shoot_each_theme("desk_minimum_");
    return failures == 0 ? 0 : 1;
}
