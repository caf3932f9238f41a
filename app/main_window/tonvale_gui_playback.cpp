/*
 * Loads a recording and sends play, pause, stop and seek to whichever player is active: the plain
 * media player, or the practice player while _practising() reports a non-neutral speed or pitch.
 * Commands that arrive before the window is ready are queued through _when_ready and later
 * re-enter the same method. Position and duration reports are clamped into the int range of the
 * progress slider.
 */
#include "tonvale_gui.h"

#include "app/common/dialogs.h"
#include "app/common/settings.h"
#include "practice_player.h"
#include "progression_panel.h"
#include "recording_check.h"
#include "song_chords_strip.h"

#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace tonvale {

void TonvaleGUI::load_audio_file()
{
    const QString path =
        dialogs().open_file(this, QStringLiteral("Open Audio"), QString(),
                            QStringLiteral("Audio Files (*.mp3 *.wav *.flac *.m4a)"));
    // An empty path means the dialog was cancelled, so nothing changes.
    if (path.isEmpty())
        return;
    load_audio_path(path);
}

void TonvaleGUI::load_audio_path(const QString& path)
{
    // Checked before anything changes, so a refused file leaves the loaded one playing.
    const QString problem = recording_problem(path);
    if (!problem.isEmpty()) {
        forget_recent_file(path);
        dialogs().warning(this, QStringLiteral("Cannot Load Audio"),
                          refused_recording_message(path, problem));
        return;
    }
    remember_recent_file(path);
    current_audio_file = path;
    setWindowTitle(QStringLiteral("Tonvale - ") + QFileInfo(path).fileName());
    // The media player exists only once the window is ready, so setting its source may be
    // deferred. The practice player already exists, so it gets the path at once.
    _when_ready([this, path] { player->setSource(QUrl::fromLocalFile(path)); });
    practice_player->set_source(path);
    // The practice player is prepared only while a speed or pitch change is active; otherwise it
    // just keeps the path.
    if (_practising())
        practice_player->prepare();
    _update_ui_state();
    // Key, tempo, chords and progression key are cleared before the new timeline starts, so no
    // result from the previous recording stays on screen next to the new one.
    key_label->setText(QStringLiteral("Key: N/A"));
    key_detail_label->clear();
    key_detail_label->setToolTip(QString());
    tempo_label->setText(QStringLiteral("Tempo: N/A"));
    analysis_result.reset();
    song_chords_strip->clear();
    progression_panel->set_key(std::nullopt);
    _start_timeline(path);
    _analysis_runs.recording_loaded();
}

void TonvaleGUI::toggle_playback()
{
    if (!_ready) {
        _when_ready([this] { toggle_playback(); });
        return;
    }
    if (_practising()) {
        if (practice_player->playbackState() == QMediaPlayer::PlayingState)
            practice_player->pause();
        else
            practice_player->play();
    } else if (player->playbackState() == QMediaPlayer::PlayingState) {
        player->pause();
    } else {
        player->play();
    }
}

void TonvaleGUI::stop_playback()
{
    if (!_ready) {
        _when_ready([this] { stop_playback(); });
        return;
    }
    if (_practising())
        practice_player->stop();
    else
        player->stop();
}

void TonvaleGUI::set_audio_position(int position_ms)
{
    if (!_ready) {
        _when_ready([this, position_ms] { set_audio_position(position_ms); });
        return;
    }
    if (_practising())
        practice_player->setPosition(position_ms);
    else
        player->setPosition(position_ms);
}

namespace {
// The slider holds an int; a recording longer than 24 days stops at its end.
int slider_ms(qint64 ms)
{
    // For example, -5 becomes 0 and 3,000,000,000 becomes 2,147,483,647.
    return static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}
}  // namespace

void TonvaleGUI::update_slider_position(qint64 position_ms)
{
    // Position reports must not pull the handle away from the user's drag.
    if (!audio_progress_slider->isSliderDown())
        audio_progress_slider->setValue(slider_ms(position_ms));
}

void TonvaleGUI::update_slider_range(qint64 duration_ms)
{
    audio_progress_slider->setRange(0, slider_ms(duration_ms));
}

}  // namespace tonvale
