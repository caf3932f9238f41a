#include "tonvale_gui.h"

#include "progression_panel.h"
#include "progression_player.h"
#include "song_chords_strip.h"
#include "timeline_widget.h"

#include <QAudioOutput>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace tonvale {

void TonvaleGUI::_create_media_player()
{
    player = new QMediaPlayer(this);
    audio_output = new QAudioOutput(this);
    player->setAudioOutput(audio_output);
}

void TonvaleGUI::_connect_media_player()
{
    connect(player, &QMediaPlayer::positionChanged, this, &TonvaleGUI::update_slider_position);
    connect(player, &QMediaPlayer::durationChanged, this, &TonvaleGUI::update_slider_range);
    connect(player, &QMediaPlayer::playbackStateChanged, this, &TonvaleGUI::_update_ui_state);
    connect(player, &QMediaPlayer::positionChanged, song_chords_strip,
            &SongChordsStrip::set_position);
    connect(player, &QMediaPlayer::positionChanged, this, &TonvaleGUI::_on_position_for_timeline);
    connect(player, &QMediaPlayer::durationChanged, this, [this](qint64 duration_ms) {
        timeline->set_duration(static_cast<double>(duration_ms) / 1000.0);
        _update_time_label();
    });
    connect(player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                if (state == QMediaPlayer::PlayingState)
                    _playhead_timer->start();
                else
                    _playhead_timer->stop();
            });
}

bool TonvaleGUI::eventFilter(QObject* watched, QEvent* event)
{
    // The first paint means the window is on the screen: only then does the slow part
    // (the media framework, the soundfont) begin.
    if (watched == central_widget && event->type() == QEvent::Paint && !_ready_scheduled) {
        _ready_scheduled = true;
        central_widget->removeEventFilter(this);
        QTimer::singleShot(0, this, &TonvaleGUI::_make_ready);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TonvaleGUI::_make_ready()
{
    if (_ready)
        return;
    _load_sets_from_disk();
    refresh_sets_combo();
    _create_media_player();
    _connect_media_player();
    _ready = true;
    // The soundfont opens on a worker; the first "Play" waits for it if it is not done.
    progression_panel->player()->prepare();
    // What the user asked for meanwhile, in the order asked.
    auto waiting = std::exchange(_waiting_for_ready, {});
    for (auto& action : waiting)
        action();
    _update_ui_state();
    emit ready();
}

void TonvaleGUI::_when_ready(std::function<void()> action)
{
    if (_ready)
        action();
    else
        _waiting_for_ready.push_back(std::move(action));
}

}  // namespace tonvale
