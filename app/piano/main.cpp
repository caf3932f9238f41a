#include "app/piano/piano_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The per-user data folder (instruments, soundfonts) is the one the main window uses.
    QApplication::setApplicationName(QStringLiteral("tonvale"));
    QApplication::setDesktopFileName(QStringLiteral("org.tonvale.Tonvale.Piano"));
    return piano::run_standalone(argc, argv);
}
