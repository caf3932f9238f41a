#pragma once

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

#include <chrono>
#include <filesystem>
#include <thread>

namespace test_support {

// The windows' remembered preferences go to a folder of this run, never the user's own.
inline void isolate_settings()
{
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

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
    isolate_settings();
}

// Qt's threads (the media player's, an analysis run's) are detached: a window's
// destructor waits for their work, not for the threads' own exit, which may still be
// under way when main returns. The leak check at exit stops every thread to scan it,
// and a thread caught halfway out can crash it; so the run waits, two seconds at
// most, until this thread is the only one. Call after the QApplication is gone.
inline void let_other_threads_end()
{
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    std::error_code error;
    while (std::chrono::steady_clock::now() < give_up) {
        std::size_t threads = 0;
        for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++threads;
        if (error || threads <= 1)
            return;
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace test_support
