/*
 * Checks the BehindTheWindow startup, where the window shows before the player and chord sets
 * exist and the rest arrives later, announced by one ready signal. The fixture writes a one-set
 * chord file and redirects the store to it before each window is built, and records dialogs. One
 * test checks that nothing moves when the rest arrives; another queues a load, speed, seek and
 * Play before readiness and sees them carried out. A last test checks that a soundfont that cannot
 * be read, prepared in advance, makes play give a reason.
 */
#include "app/main_window/chord_set_store.h"
#include "app/main_window/practice_player.h"
#include "app/main_window/progression_player.h"
#include "app/main_window/tonvale_gui.h"
#include "core/engine/audio_engine.h"
#include "tests/app/main_window/analysis/audio_fixtures.h"
#include "tests/support/fake_audio_backend.h"
#include "tests/support/recording_dialogs.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tonvale;

namespace {

class ReadyBehind : public testing::Test {
protected:
    // SetUp runs after the members are built, so the redirect already points at sets_file when the
    // file is written.
    void SetUp() override
    {
        QFile file(sets_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"Verse": ["Am", "F", "C", "G"]})");
    }

    QTemporaryDir dir;
    QString sets_file = dir.filePath("chord_sets.json");
    ScopedChordSetsPath sets_path{sets_file};
    ScopedRecordingDialogs recorded;
};

// Where a widget sits in the window, to see that nothing moves when the rest arrives.
QRect place(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

}  // namespace

TEST_F(ReadyBehind, TheWindowShowsFirstAndTheRestArrivesWithoutMovingAnything)
{
    TonvaleGUI window(nullptr, TonvaleGUI::Startup::BehindTheWindow);
    EXPECT_FALSE(window.is_ready());
    EXPECT_EQ(window.player, nullptr) << "the media framework is not started before the window";
    // The sets are not loaded yet, so the combo starts empty.
    EXPECT_EQ(window.sets_combo->count(), 0);
    EXPECT_EQ(window.play_button->text(), "▶ Play");

    QSignalSpy ready(&window, &TonvaleGUI::ready);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Places are taken after exposure and before ready, for comparison afterwards.
    const QRect combo_before = place(window.sets_combo);
    const QRect play_before = place(window.play_button);
    const QSize size_before = window.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.is_ready(); }, 10000));
    // A short wait lets any layout change that follows ready take effect.
    QTest::qWait(50);

    EXPECT_EQ(ready.size(), 1);
    ASSERT_NE(window.player, nullptr);
    EXPECT_EQ(window.player->audioOutput(), window.audio_output);
    EXPECT_EQ(window.sets_combo->count(), 1);
    EXPECT_EQ(window.sets_combo->currentText(), "Verse");
    EXPECT_EQ(place(window.sets_combo), combo_before);
    EXPECT_EQ(place(window.play_button), play_before);
    EXPECT_EQ(window.size(), size_before);
}

TEST_F(ReadyBehind, WhatTheUserDoesBeforeItIsReadyHappensOnceItIs)
{
    const QString song = dir.filePath("tone.wav");
    ASSERT_TRUE(test::write_wav(song, test::sine(440.0, 3.0, 22050), 22050));
    // A fake backend with one output device as default; opened records the devices actually
    // opened.
    auto device = std::make_shared<enginetest::FakeBackend>();
    device->add_output_device(0);
    device->default_device = 0;

    TonvaleGUI window(nullptr, TonvaleGUI::Startup::BehindTheWindow);
    // practice_player exists before ready, so the fake backend is set before anything plays.
    window.practice_player->set_backend(device);
    // A file named on the command line, a slower speed, a seek and Play, all before the
    // window has even been painted.
    window.load_audio_path(song);
    window.speed_spin->setValue(80);
    window.set_audio_position(1000);
    window.toggle_playback();
    // Nothing is opened while the window is not ready; the actions are only queued.
    EXPECT_TRUE(device->opened.empty());

    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.is_ready(); }, 10000));
    EXPECT_EQ(window.player->source(), QUrl::fromLocalFile(song));
    // Playback runs through practice_player, not the media player.
    EXPECT_NE(window.player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(window.practice_player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(window.play_button->text(), "⏸ Pause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->opened.empty(); }, 10000));
    // The position must be within 30 ms of the 1000 ms seek.
    EXPECT_NEAR(window.playback_position(), 1000, 30);
}

TEST(SoundfontBehind, APreparedSoundfontThatFailsIsReportedByPlay)
{
    auto device = std::make_shared<enginetest::FakeBackend>();
    device->add_output_device(0);
    device->default_device = 0;
    ProgressionPlayer player;
    player.set_engine_factory(
        [device] { return std::make_unique<sound::AudioEngine>(44100, device); });
    QTemporaryDir dir;
    const QString junk = dir.filePath("broken.sf2");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF but nothing a synthesiser can read");
    file.close();
    player.set_soundfont(QFile::encodeName(junk).toStdString());
    player.prepare();
    theory::NoteStream stream;
    // An empty string means success; any text is the reason play failed.
    const QString why = player.play(stream, 120.0);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(player.is_playing());
}
