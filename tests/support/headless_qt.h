#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace test_support {

// Widget tests run offscreen (test discovery starts the binary without the test
// environment), and the window's media player uses the FFmpeg backend: the
// GStreamer one probes every device the machine has, slowly and with leaks
// inside the system libraries. Call before the QApplication is made.
inline void prepare_headless_qt()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

}  // namespace test_support
