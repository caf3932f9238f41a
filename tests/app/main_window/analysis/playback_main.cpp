#include "tests/support/headless_qt.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The player tests play through Qt's default Linux backend, the one users
    // get. On a machine without a sound card it falls back to a silent sink
    // and still runs in real time.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    test_support::isolate_settings();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
