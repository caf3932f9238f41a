/*
 * Drives `PracticePlayer` against a fake audio backend and measures what comes out: position after
 * seeks and loops at reduced speed, frequency after pitch shifts, pause and resume, the stop at
 * the end, decoding before play, and reported errors. The `Practice` fixture installs a
 * `FakeBackend` with one default output device before each test. Playback advances only as the
 * test pulls 512-sample blocks from that device, so time is fully under the test's control.
 * `PracticeWindow` repeats the setup inside a full `TonvaleGUI` loaded with a four-second 440 Hz
 * WAV. It checks the speed and pitch spin boxes, the reset button, the hand-over to the media
 * player and the chord lane on the timeline.
 */
#include "app/main_window/practice_player.h"
#include "app/main_window/song_chords_strip.h"
#include "app/main_window/timeline_widget.h"
#include "app/main_window/tonvale_gui.h"
#include "test_support.h"
#include "tests/app/main_window/analysis/audio_fixtures.h"
#include "tests/support/crossing_frequency.h"
#include "tests/support/fake_audio_backend.h"
#include "tests/support/recording_dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace tonvale;

namespace {

// Tones are generated at the player's own rate, so pulled samples map directly to seconds of
// output.
constexpr int RATE = PracticePlayer::RATE;

std::shared_ptr<const std::vector<float>> tone(double hz, double seconds)
{
    return std::make_shared<const std::vector<float>>(test::sine(hz, seconds, RATE));
}

// The device plays `seconds` of output.
std::vector<float> play_for(enginetest::FakeBackend& device, double seconds)
{
    std::vector<float> all;
    // The requested time is rounded to whole 512-sample blocks. Real output can differ from the
    // request by up to half a block, which the tolerances below absorb.
    const int blocks = static_cast<int>(std::lround(seconds * RATE / 512.0));
    for (int i = 0; i < blocks; ++i) {
        const auto block = device.pull(512);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

double frequency(const std::vector<float>& x)
{
    // The first quarter of the pulled output is left out of the range given to the helper, so
    // leftover sound from before a change does not skew the estimate.
    return tonvale::test::crossing_frequency(x, x.size() / 4, x.size(), RATE);
}

class Practice : public testing::Test {
protected:
    void SetUp() override
    {
        device = std::make_shared<enginetest::FakeBackend>();
        device->add_output_device(0);
        device->default_device = 0;
        // The backend must be installed before `play`, so the stream opens on the fake device.
        player.set_backend(device);
    }

    std::shared_ptr<enginetest::FakeBackend> device;
    PracticePlayer player;
};

}  // namespace

TEST_F(Practice, SeekAndLoopAtThreeQuarterSpeedLandWhereTheyShould)
{
    player.set_audio(tone(440.0, 10.0));
    player.set_speed(0.75);
    player.play();
    ASSERT_EQ(device->opened.size(), 1u);
    // Exactly one stream is opened, at the player's rate.
    EXPECT_EQ(device->opened[0].sample_rate, RATE);

    struct Step {
        const char* what;
        qint64 seek_ms;  // -1: no seek
        std::optional<std::pair<double, double>> loop;
        double play_s;
        qint64 expected_ms;
    };
    // Worked positions: 2 s at 0.75 gives 1500 ms. A seek to 4000 plus 750 ms gives 4750. From
    // 1500 plus 750 ms reaches 2250 inside the 1–2 s loop, wrapping to 1250. Then 1500 ms more
    // reaches the loop end after 750 and wraps again to 1750.
    const Step steps[] = {
        {"from the start", -1, std::nullopt, 2.0, 1500},
        {"after a seek", 4000, std::nullopt, 1.0, 4750},
        {"into a loop", 1500, std::pair{1.0, 2.0}, 1.0, 1250},
        {"around it twice", -1, std::pair{1.0, 2.0}, 2.0, 1750},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        player.set_loop(step.loop);
        if (step.seek_ms >= 0) {
            player.setPosition(step.seek_ms);
            // The new position is reported at once, before any block of audio from there has been
            // pulled.
            EXPECT_EQ(player.position(), step.seek_ms) << "shown at once, before it sounds";
        }
        play_for(*device, step.play_s);
        // 40 ms allows for block rounding and processing delay.
        EXPECT_NEAR(player.position(), step.expected_ms, 40);
    }
}

TEST_F(Practice, PitchAndSpeedChangeWhilePlaying)
{
    player.set_audio(tone(440.0, 6.0));
    player.play();
    // The first check is at normal pitch; the tolerance is 1 % of the frequency.
    EXPECT_NEAR(frequency(play_for(*device, 0.5)), 440.0, 4.4);
    player.set_pitch(12);
    play_for(*device, 0.3);  // the stretcher's own latency
    // Twelve semitones up doubles the frequency, from 440 to 880 Hz.
    EXPECT_NEAR(frequency(play_for(*device, 0.5)), 880.0, 8.8);
    player.set_pitch(-12);
    player.set_speed(1.5);
    play_for(*device, 0.3);
    // The frequency halves to 220 Hz while speed is 1.5, so pitch and speed are applied
    // independently.
    EXPECT_NEAR(frequency(play_for(*device, 0.5)), 220.0, 2.2);
    const qint64 before = player.position();
    play_for(*device, 1.0);
    // At 1.5 speed, one second of output consumes 1500 ms of the recording.
    EXPECT_NEAR(player.position() - before, 1500, 40);
}

TEST_F(Practice, PauseKeepsThePlaceAndTheEndStopsAtTheStart)
{
    QSignalSpy states(&player, &PracticePlayer::playbackStateChanged);
    player.set_audio(tone(440.0, 1.0));
    player.set_speed(1.5);
    player.play();
    play_for(*device, 0.2);
    player.pause();
    // Pausing closes the stream instead of keeping the device open.
    EXPECT_EQ(device->streams_closed, 1) << "no device held while paused";
    const qint64 paused_at = player.position();
    // 0.2 s of output at 1.5 speed gives 300 ms.
    EXPECT_NEAR(paused_at, 300, 40);
    EXPECT_EQ(player.playbackState(), QMediaPlayer::PausedState);

    player.play();
    EXPECT_EQ(player.position(), paused_at);
    // The remaining 700 ms of the recording takes about 467 ms of output at 150 %, so one second
    // passes the end.
    play_for(*device, 1.0);  // past the end at 150 %
    // The stop at the end may be reported asynchronously, so events are processed until it
    // arrives.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player.playbackState() == QMediaPlayer::StoppedState; }, 2000));
    EXPECT_EQ(player.position(), 0);
    // Four state changes are expected: playing, paused, playing, stopped.
    EXPECT_EQ(states.size(), 4);  // playing, paused, playing, stopped
}

TEST_F(Practice, PlayBeforeTheRecordingIsDecodedWaitsForIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    // The file is written at 22050 Hz, not the player's rate, yet the output must still measure
    // 440 Hz.
    ASSERT_TRUE(test::write_wav(path, test::sine(440.0, 2.0, 22050), 22050));
    player.set_source(path);
    player.setPosition(500);
    player.play();
    // `play` reports Playing at once, even though the device opens only after decoding finishes.
    EXPECT_EQ(player.playbackState(), QMediaPlayer::PlayingState);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->opened.empty(); }, 10000));
    EXPECT_NEAR(player.duration(), 2000, 5);
    // A position set before decoding must survive until the audio is ready.
    EXPECT_NEAR(player.position(), 500, 5) << "the place asked for before the audio was there";
    EXPECT_NEAR(frequency(play_for(*device, 0.5)), 440.0, 4.4);
}

TEST_F(Practice, NoOutputOrAnUnreadableFileIsSaidAndStops)
{
    QSignalSpy errors(&player, &PracticePlayer::errorOccurred);
    // The backend refuses every rate, so opening fails right inside `play` and exactly one error
    // is emitted.
    device->accepts = [](int, int) { return false; };
    player.set_audio(tone(440.0, 1.0));
    player.play();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toString(), "Invalid sample rate");
    EXPECT_EQ(player.playbackState(), QMediaPlayer::StoppedState);

    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.mp3");
    // A non-audio file with an audio extension fails during decoding, so its error arrives later
    // and only a non-empty message is required.
    ASSERT_TRUE(test::write_bytes(junk, "not audio"));
    player.set_source(junk);
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 2; }, 10000));
    EXPECT_FALSE(errors[1][0].toString().isEmpty());
    EXPECT_EQ(player.playbackState(), QMediaPlayer::StoppedState);
}

namespace {

class PracticeWindow : public testing::Test {
protected:
    void SetUp() override
    {
        song = dir.filePath("tone.wav");
        // The WAV is written at the player's rate and is four seconds long. The backend is
        // installed before `load_audio_path`.
        ASSERT_TRUE(test::write_wav(song, test::sine(440.0, 4.0, RATE), RATE));
        device = std::make_shared<enginetest::FakeBackend>();
        device->add_output_device(0);
        device->default_device = 0;
        window.practice_player->set_backend(device);
        window.load_audio_path(song);
    }

    QTemporaryDir dir;
    QString song;
    test::ScopedTempRoot temp_root;
    ScopedRecordingDialogs recorded;
    std::shared_ptr<enginetest::FakeBackend> device;
    TonvaleGUI window;
};

}  // namespace

TEST_F(PracticeWindow, SlowerPlaybackDrivesTheSameTransportAndResetHandsBack)
{
    window.speed_spin->setValue(75);
    EXPECT_EQ(window.speed_spin->text(), "75 %");
    // At 75 % the window routes playback to the practice player. The media player stays
    // not-playing even though the button shows Pause.
    window.toggle_playback();
    EXPECT_EQ(window.play_button->text(), "⏸ Pause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->opened.empty(); }, 10000));
    EXPECT_NE(window.player->playbackState(), QMediaPlayer::PlayingState);

    // A seek requested by the timeline reaches the practice player through the window.
    emit window.timeline->seek_requested(2000);
    EXPECT_EQ(window.playback_position(), 2000);
    play_for(*device, 0.4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.timeline->position() > 2.2; }, 2000));
    // 2000 ms plus 0.4 s at 0.75 speed gives 2300 ms; the timeline reports it in seconds as 2.3.
    EXPECT_NEAR(window.timeline->position(), 2.3, 0.05);

    window.toggle_playback();
    EXPECT_EQ(window.play_button->text(), "▶ Play");
    const qint64 paused_at = window.playback_position();

    window.pitch_spin->setValue(3);
    EXPECT_EQ(window.pitch_spin->text(), "+3 st");
    // Reset returns speed to 100 % and pitch to 0, and playback position passes back to the media
    // player.
    QTest::mouseClick(window.practice_reset_button, Qt::LeftButton);
    EXPECT_EQ(window.speed_spin->value(), 100);
    EXPECT_EQ(window.pitch_spin->value(), 0);
    EXPECT_DOUBLE_EQ(window.practice_player->speed(), 1.0);
    EXPECT_EQ(window.practice_player->pitch(), 0);
    // The media player takes over where practice paused.
    EXPECT_NEAR(window.player->position(), paused_at, 50);
    EXPECT_EQ(window.play_button->text(), "▶ Play");
}

TEST_F(PracticeWindow, TheChordLaneShowsTheChordsAsTheyAreHeard)
{
    // Five bars of 0.8 s each are added, including "N", which pitch changes leave as it is.
    AnalysisResult result{120, "C", "Major", {"C", "Dm", "Em", "F", "G", "Am", "Bdim"}};
    const char* chords[] = {"C", "F", "G7", "Am", "N"};
    for (int bar = 0; bar < 5; ++bar)
        result.song_bars.push_back({bar * 0.8, bar * 0.8 + 0.8, chords[bar]});
    window._on_analysis_finished(result);

    struct Case {
        int semitones;
        QStringList lane;
        QString key;
    };
    // A shift of +2 renames the lane in D; a shift of −2 spells it with flats in Bb. At 0 the
    // original names come back.
    for (const Case& c : {Case{2, {"D", "G", "A7", "Bm", "N"}, "D Major"},
                          Case{-2, {"Bb", "Eb", "F7", "Gm", "N"}, "Bb Major"},
                          Case{0, {"C", "F", "G7", "Am", "N"}, "C Major"}}) {
        SCOPED_TRACE(c.semitones);
        window.pitch_spin->setValue(c.semitones);
        QStringList lane;
        for (const SongBar& bar : window.timeline->bars())
            lane << bar.chord;
        EXPECT_EQ(lane, c.lane);
        EXPECT_EQ(window.timeline->key(), c.key);
        // The key label keeps the recording's key, while the timeline shows the shifted key.
        EXPECT_EQ(window.key_label->text(), "Key: C Major") << "the recording's own key";
    }
}

TEST_F(PracticeWindow, ControlsAreReachableByKeyboardAndExplained)
{
    for (QWidget* control : std::initializer_list<QWidget*>{window.speed_spin, window.pitch_spin,
                                                            window.practice_reset_button}) {
        // Each practice control must take tab focus and carry a tooltip.
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->objectName().toStdString();
        EXPECT_FALSE(control->toolTip().isEmpty());
    }
    window.speed_spin->setFocus();
    QTest::keyClick(window.speed_spin, Qt::Key_Up);
    // One Up step adds 5 %, from 100 to 105.
    EXPECT_EQ(window.speed_spin->value(), 105);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(window.speed_spin, Qt::Key_Up);
    // Thirty more steps would reach 255, but the value stops at 150, and the player follows at
    // 1.5.
    EXPECT_EQ(window.speed_spin->value(), 150);
    EXPECT_DOUBLE_EQ(window.practice_player->speed(), 1.5);
}
