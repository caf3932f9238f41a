#include "fake_engine.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need one QApplication for the whole run; every panel gets a recording engine, so no
// test opens a sound device.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    piano_test::ScopedFakeEngine fake_engine;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
