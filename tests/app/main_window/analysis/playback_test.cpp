/*
 * GoogleTest cases drive the main window's audio loading and playback through a real QMediaPlayer,
 * using WAV files written by the audio fixtures. The Playback fixture extends WindowTest with
 * helpers that poll the player while the event loop runs, and most tests wait for LoadedMedia
 * before reading duration or position. OpenFileProbe stands in for the dialog service to capture
 * the arguments of the open-file call. The test that swaps dialogs reinstalls the previous service
 * at its end, so the fixture's recording dialogs are back in place.
 */
#include "app/main_window/chord_progression_list.h"
#include "window_fixture.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>

using namespace tonvale;
using namespace tonvale::test;
using Kind = RecordingDialogs::Kind;

namespace {

// Records what the open-file dialog was asked with and cancels it.
class OpenFileProbe final : public Dialogs {
public:
    // Filled in by open_file with the caption, start folder and filter it was asked with.
    QString caption, dir, filter;
    bool had_parent = false;

    void information(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void critical(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    QString open_file(QWidget* parent, const QString& c, const QString& d,
                      const QString& f) override
    {
        had_parent = parent != nullptr;
        caption = c;
        dir = d;
        filter = f;
        // Returns an empty path, as a cancelled dialog does.
        return {};
    }
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    std::optional<QString> text_input(QWidget*, const QString&, const QString&,
                                      const QString&) override
    {
        return std::nullopt;
    }
};

}  // namespace

class Playback : public WindowTest {
protected:
    // One second at 44100 Hz, so the player later reports a duration near 1000 ms.
    QString short_wav() { return wav("tone.wav", sine(440.0, 1.0, 44100), 44100); }
    bool wait_for_state(QMediaPlayer::PlaybackState state, int timeout_ms = 10000)
    {
        // Returns false if the state is not reached within the timeout.
        return QTest::qWaitFor([&] { return window->player->playbackState() == state; },
                               timeout_ms);
    }
    bool wait_until_loaded()
    {
        // Only LoadedMedia ends the wait; a file that fails to load runs out the 10 s.
        return QTest::qWaitFor(
            [&] { return window->player->mediaStatus() == QMediaPlayer::LoadedMedia; }, 10000);
    }
};

TEST_F(Playback, OpenDialogAsksForTheFourAudioFormatsWithoutAStartFolder)
{
    auto probe = std::make_unique<OpenFileProbe>();
    // The raw pointer is kept because ownership moves into install_dialogs. The service it
    // displaces is returned and restored at the end.
    OpenFileProbe* seen = probe.get();
    auto previous = install_dialogs(std::move(probe));
    window->load_audio_file();
    EXPECT_EQ(seen->caption, "Open Audio");
    // An empty start folder is expected: the dialog is given no remembered location.
    EXPECT_EQ(seen->dir, "");
    EXPECT_EQ(seen->filter, "Audio Files (*.mp3 *.wav *.flac *.m4a)");
    EXPECT_TRUE(seen->had_parent);
    install_dialogs(std::move(previous));
}

// The first half cancels with nothing loaded. The second half cancels after a load and shows that
// file, title, source and analysis labels all survive.
TEST_F(Playback, CancellingTheDialogChangesNothing)
{
    window->load_audio_file();
    EXPECT_EQ(dialogs->count(Kind::OpenFile), 1);
    EXPECT_FALSE(window->current_audio_file.has_value());
    EXPECT_EQ(window->windowTitle(), "Tonvale & MIDI Toolkit v1.2.5");
    EXPECT_FALSE(window->play_button->isEnabled());

    const QString path = short_wav();
    load(path);
    // Injects a result directly (tempo 128, G Major) instead of running analysis.
    window->_on_analysis_finished({128, "G", "Major", {"G", "Am"}});
    window->load_audio_file();
    EXPECT_EQ(window->current_audio_file, path);
    EXPECT_EQ(window->windowTitle(), "Tonvale - tone.wav");
    EXPECT_EQ(window->player->source(), QUrl::fromLocalFile(path));
    EXPECT_EQ(window->key_label->text(), "Key: G Major");
    EXPECT_EQ(window->tempo_label->text(), "Tempo: 128 BPM");
    ASSERT_TRUE(window->analysis_result.has_value());
    EXPECT_EQ(window->analysis_result->tempo, 128);
}

TEST_F(Playback, LoadSetsFileTitleAndSourceAndEnablesTheButtons)
{
    EXPECT_FALSE(window->play_button->isEnabled());
    EXPECT_FALSE(window->stop_button->isEnabled());
    EXPECT_FALSE(window->analyze_button->isEnabled());

    // A nested folder shows that the title uses the file name only.
    ASSERT_TRUE(QDir(dir.path()).mkpath("albums/first"));
    const QString path = wav("albums/first/song.wav", sine(220.0, 0.5, 22050));
    load(path);
    EXPECT_EQ(window->current_audio_file, path);
    EXPECT_EQ(window->windowTitle(), "Tonvale - song.wav");
    EXPECT_EQ(window->player->source(), QUrl::fromLocalFile(path));
    EXPECT_TRUE(window->play_button->isEnabled());
    EXPECT_TRUE(window->stop_button->isEnabled());
    EXPECT_TRUE(window->analyze_button->isEnabled());
    EXPECT_EQ(window->play_button->text(), "▶ Play");
}

TEST_F(Playback, ReloadResetsLabelsAndResultButKeepsTheProgression)
{
    load(short_wav());
    window->_on_analysis_finished({100, "F", "Major", {"F", "Gm", "Am", "Bb", "C", "Dm", "Edim"}});
    // A chord added by hand goes after the analysed ones and must also survive the reload.
    window->chord_editor_list->addItem(new ChordItem("Cmaj7"));

    const QString second = wav("second.wav", sine(330.0, 0.5, 22050));
    load(second);
    EXPECT_EQ(window->windowTitle(), "Tonvale - second.wav");
    EXPECT_EQ(window->player->source(), QUrl::fromLocalFile(second));
    EXPECT_EQ(window->key_label->text(), "Key: N/A");
    EXPECT_EQ(window->tempo_label->text(), "Tempo: N/A");
    EXPECT_FALSE(window->analysis_result.has_value());
    EXPECT_EQ(progression(), (QStringList{"F", "Gm", "Am", "Bb", "C", "Dm", "Edim", "Cmaj7"}));
}

TEST_F(Playback, PlayPauseAndEndOfRecordingThroughARealPlayer)
{
    load(short_wav());
    ASSERT_TRUE(wait_until_loaded());
    // The slider range follows the loaded duration: 1000 ms ± 50 for the one-second tone.
    EXPECT_EQ(window->audio_progress_slider->maximum(), window->player->duration());
    EXPECT_NEAR(window->audio_progress_slider->maximum(), 1000, 50);

    window->play_button->click();
    ASSERT_TRUE(wait_for_state(QMediaPlayer::PlayingState));
    EXPECT_EQ(window->play_button->text(), "⏸ Pause");

    // Waits until playback has advanced past 100 ms, so the paused position is non-zero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->player->position() > 100; }, 5000));
    window->play_button->click();
    ASSERT_TRUE(wait_for_state(QMediaPlayer::PausedState));
    EXPECT_EQ(window->play_button->text(), "▶ Play");
    const qint64 paused_at = window->player->position();
    EXPECT_GT(paused_at, 0);

    window->play_button->click();
    ASSERT_TRUE(wait_for_state(QMediaPlayer::PlayingState));
    EXPECT_GE(window->player->position(), paused_at);
    EXPECT_EQ(window->play_button->text(), "⏸ Pause");

    // Playing to the end returns the button to "▶ Play".
    ASSERT_TRUE(wait_for_state(QMediaPlayer::StoppedState));
    EXPECT_EQ(window->player->mediaStatus(), QMediaPlayer::EndOfMedia);
    EXPECT_EQ(window->play_button->text(), "▶ Play");
}

TEST_F(Playback, StopReturnsToTheStart)
{
    load(short_wav());
    ASSERT_TRUE(wait_until_loaded());
    window->play_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->player->position() > 100; }, 5000));
    window->stop_button->click();
    ASSERT_TRUE(wait_for_state(QMediaPlayer::StoppedState));
    EXPECT_EQ(window->player->position(), 0);
    EXPECT_EQ(window->play_button->text(), "▶ Play");
}

TEST_F(Playback, DraggingTheHandleSeeksAndPositionReportsDoNotPullItBack)
{
    load(short_wav());
    ASSERT_TRUE(wait_until_loaded());
    QSlider* slider = window->audio_progress_slider;

    // Holding the handle makes the window ignore position reports, so the later report of 100
    // leaves the slider at 600.
    slider->setSliderDown(true);
    slider->setSliderPosition(600);  // emits sliderMoved while the handle is held
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->player->position() == 600; }, 5000));
    window->update_slider_position(100);
    EXPECT_EQ(slider->value(), 600);

    // Once released, reports move the handle again.
    slider->setSliderDown(false);
    window->update_slider_position(250);
    EXPECT_EQ(slider->value(), 250);

    // Setting the value without a drag does not move the playback position.
    slider->setValue(900);
    // Only sliderMoved seeks, so after a short wait the player is still not at 900.
    QTest::qWait(50);
    EXPECT_NE(window->player->position(), 900);
}

TEST_F(Playback, EveryOfferedFormatPlaysToTheEnd)
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    // Aborts the test when ffmpeg is missing rather than skipping formats.
    ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg makes the fixtures; scripts/bootstrap installs it";
    const QString source = wav("source.wav", sine(440.0, 0.6, 44100), 44100);
    for (const char* extension : {"wav", "mp3", "flac", "m4a"}) {
        SCOPED_TRACE(extension);
        const QString path = dir.filePath(QString("tone.") + extension);
        // ffmpeg picks the output format from the extension; -y overwrites the file from the
        // previous round.
        ASSERT_EQ(QProcess::execute(ffmpeg, {"-loglevel", "error", "-y", "-i", source, path}), 0);
        load(path);
        ASSERT_TRUE(wait_until_loaded()) << "media status " << window->player->mediaStatus();
        // The 0.6 s source should come back as 600 ms ± 60 in every format.
        EXPECT_NEAR(window->player->duration(), 600, 60);
        window->play_button->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->player->mediaStatus() == QMediaPlayer::EndOfMedia; }, 10000));
        EXPECT_EQ(window->player->error(), QMediaPlayer::NoError);
        EXPECT_EQ(window->play_button->text(), "▶ Play");
    }
}

// Builds a window without the fixture, behind scoped recording dialogs.
TEST(PlaybackSlider, RangeFollowsTheReportedDurationAndClampsHugeOnes)
{
    ScopedRecordingDialogs dialogs;
    TonvaleGUI window;
    window.update_slider_range(4321);
    EXPECT_EQ(window.audio_progress_slider->minimum(), 0);
    EXPECT_EQ(window.audio_progress_slider->maximum(), 4321);
    // 2^40 ms is larger than an int, so the maximum clamps to INT_MAX.
    window.update_slider_range(qint64{1} << 40);
    EXPECT_EQ(window.audio_progress_slider->maximum(), std::numeric_limits<int>::max());
}
