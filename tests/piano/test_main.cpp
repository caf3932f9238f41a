#include "fake_engine.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need one QApplication for the whole run. Every panel gets a recording engine, so no
// test opens a sound device.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The main window's media player would otherwise probe every device through GStreamer,
    // slowly and with leaks inside the system libraries.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    piano_test::ScopedFakeEngine fake_engine;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
