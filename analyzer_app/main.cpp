#include "analyzer_app/tonvale_gui.h"
#include "common/availability.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The piano module records its components before the main module does.
    tonvale::print_piano_module_warnings();
    tonvale::print_main_module_warnings();

    QApplication app(argc, argv);
    tonvale::TonvaleGUI window;
    window.show();
    return app.exec();
}
