#include "app/common/availability.h"
#include "app/main_window/chord_set_store.h"
#include "app/main_window/startup_arguments.h"
#include "app/main_window/tonvale_gui.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char* argv[])
{
    // The piano module records its components before the main module does.
    tonvale::print_piano_module_warnings();
    tonvale::print_main_module_warnings();

    // The per-user data folder is named after the program, whatever the file is called.
    QApplication::setApplicationName(QStringLiteral("tonvale"));
    QApplication::setDesktopFileName(QStringLiteral("org.tonvale.Tonvale"));
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.tonvale.Tonvale")));

    tonvale::prepare_user_chord_sets();
    const tonvale::StartupRecording recording =
        tonvale::recording_to_open(QApplication::arguments().mid(1));
    if (!recording.message.isEmpty()) {
        std::printf("%s\n", recording.message.toUtf8().constData());
        std::fflush(stdout);
    }

    // The window shows first; the media framework, the chord sets and the soundfont get
    // ready behind it.
    tonvale::TonvaleGUI window(nullptr, tonvale::TonvaleGUI::Startup::BehindTheWindow);
    if (!recording.path.isEmpty())
        window.load_audio_path(recording.path);
    window.show();
    return app.exec();
}
