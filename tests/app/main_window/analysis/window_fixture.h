#pragma once

#include "app/main_window/tonvale_gui.h"
#include "audio_fixtures.h"
#include "tests/support/recording_dialogs.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tonvale::test {

// A main window with recorded dialogs and a folder for generated recordings.
class WindowTest : public ::testing::Test {
protected:
    static constexpr int FIXTURE_RATE = 22050;

    ScopedRecordingDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<TonvaleGUI> window = std::make_unique<TonvaleGUI>();

    // Writes a WAV into the test folder and returns its path.
    QString wav(const QString& name, const std::vector<float>& samples, int rate = FIXTURE_RATE);
    QString cadence(const QString& name, const ChordSequence& sequence);
    // Chooses `path` in the open-file dialog of "Load Audio".
    void load(const QString& path);
    // Processes events until the most recent analysis thread has been released.
    bool wait_for_run_end(int timeout_ms = 120000);
    QStringList progression() const;
    void set_progression(const QStringList& names);
};

}  // namespace tonvale::test
