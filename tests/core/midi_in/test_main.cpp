#include "tests/support/recording_engine.h"

#include "app/piano/instrument_catalog.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need one QApplication for the whole run; every panel plays into a recording engine.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    midi_in_test::ScopedRecordingEngine engine;
    piano::install_instrument_places(piano::working_directory_places());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
