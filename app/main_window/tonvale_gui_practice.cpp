/*
 * Builds the speed and pitch controls and keeps two players in step: the QMediaPlayer for normal
 * playback, and the PracticePlayer whenever speed or pitch is off neutral. Spin-box changes reach
 * set_practice_speed or set_practice_pitch, which pass the value on and call _route_playback. That
 * method moves position and playing state between the players only when the active route really
 * changes, and it defers itself until the window is ready.
 */
#include "tonvale_gui.h"

#include "app/common/dialogs.h"
#include "practice_player.h"
#include "song_chords_strip.h"
#include "timeline_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace tonvale {

namespace {

// Speed is a percentage of normal, and 100 means unchanged.
constexpr int SPEED_MIN = 50;
constexpr int SPEED_MAX = 150;
constexpr int SPEED_STEP = 5;
constexpr int PITCH_RANGE = 12;

// "+2 st": the sign says which way the song moved.
class SemitoneSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override
    {
        // Only positive values gain a sign: 2 shows "+2", while 0 and -3 use the default text.
        return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
    }
};

}  // namespace

void TonvaleGUI::_add_practice_controls(QHBoxLayout* row)
{
    // Created here because _connect_practice connects to its signals and must run afterwards.
    practice_player = new PracticePlayer(this);

    auto* speed_label = new QLabel(QStringLiteral("Speed"));
    speed_spin = new QSpinBox();
    speed_spin->setObjectName(QStringLiteral("speedSpin"));
    speed_spin->setRange(SPEED_MIN, SPEED_MAX);
    speed_spin->setSingleStep(SPEED_STEP);
    speed_spin->setValue(100);
    speed_spin->setSuffix(QStringLiteral(" %"));
    speed_spin->setAccelerated(true);
    speed_spin->setToolTip(QStringLiteral("Playback speed without changing the pitch (50–150 %)"));
    speed_label->setBuddy(speed_spin);
    speed_label->setToolTip(speed_spin->toolTip());

    auto* pitch_label = new QLabel(QStringLiteral("Pitch"));
    pitch_spin = new SemitoneSpinBox();
    pitch_spin->setObjectName(QStringLiteral("pitchSpin"));
    pitch_spin->setRange(-PITCH_RANGE, PITCH_RANGE);
    pitch_spin->setValue(0);
    pitch_spin->setSuffix(QStringLiteral(" st"));
    pitch_spin->setToolTip(
        QStringLiteral("Pitch shift in semitones without changing the speed (−12 to +12)"));
    pitch_label->setBuddy(pitch_spin);
    pitch_label->setToolTip(pitch_spin->toolTip());

    practice_reset_button = new QPushButton(QStringLiteral("Reset"));
    practice_reset_button->setObjectName(QStringLiteral("practiceResetButton"));
    practice_reset_button->setToolTip(QStringLiteral("Back to 100 % speed and the original pitch"));

    row->addSpacing(8);
    row->addWidget(speed_label);
    row->addWidget(speed_spin);
    row->addWidget(pitch_label);
    row->addWidget(pitch_spin);
    row->addWidget(practice_reset_button);
}

void TonvaleGUI::_connect_practice()
{
    connect(speed_spin, &QSpinBox::valueChanged, this, &TonvaleGUI::set_practice_speed);
    connect(pitch_spin, &QSpinBox::valueChanged, this, &TonvaleGUI::set_practice_pitch);
    connect(practice_reset_button, &QPushButton::clicked, this, &TonvaleGUI::reset_practice);
    connect(practice_player, &PracticePlayer::positionChanged, this, [this](qint64 ms) {
        // Only the active route moves the slider, chord strip and timeline; in the other case the
        // media player's own signals do it.
        if (!_practising())
            return;
        update_slider_position(ms);
        song_chords_strip->set_position(ms);
        _on_position_for_timeline(ms);
    });
    connect(practice_player, &PracticePlayer::playbackStateChanged, this,
            [this] { _update_ui_state(); });
    connect(practice_player, &PracticePlayer::errorOccurred, this, [this](const QString& why) {
        dialogs().warning(this, QStringLiteral("Practice Playback"),
                          QStringLiteral("The recording cannot be played at this speed or "
                                         "pitch:\n") +
                              why);
    });
    connect(timeline, &TimelineWidget::loop_changed, this,
            [this] { practice_player->set_loop(timeline->loop()); });
}

void TonvaleGUI::set_practice_speed(int percent)
{
    // A direct call with a new value sets the spin box, whose valueChanged re-enters this method
    // with equal values. For example, a call with 80 while the spin shows 100 updates the player
    // and the route twice: once nested, then once here.
    if (speed_spin->value() != percent)
        speed_spin->setValue(percent);  // comes back here through valueChanged
    practice_player->set_speed(percent / 100.0);
    _route_playback();
}

void TonvaleGUI::set_practice_pitch(int semitones)
{
    if (pitch_spin->value() != semitones)
        pitch_spin->setValue(semitones);
    practice_player->set_pitch(semitones);
    _route_playback();
    // With no analysis there is nothing to redraw. Otherwise the timeline song is rebuilt after
    // every pitch change.
    if (analysis_result)
        _show_timeline_song(*analysis_result);
}

void TonvaleGUI::reset_practice()
{
    // Each setValue reaches the setters through valueChanged, so a reset also reroutes playback. A
    // value that already equals 100 or 0 emits nothing.
    speed_spin->setValue(100);
    pitch_spin->setValue(0);
}

// practice_player is null before _add_practice_controls has run, and that counts as not
// practising.
bool TonvaleGUI::_practising() const { return practice_player && !practice_player->is_neutral(); }

QMediaPlayer::PlaybackState TonvaleGUI::playback_state() const
{
    if (_practising())
        return practice_player->playbackState();
    return player ? player->playbackState() : QMediaPlayer::StoppedState;
}

qint64 TonvaleGUI::playback_position() const
{
    if (_practising())
        return practice_player->position();
    return player ? player->position() : 0;
}

void TonvaleGUI::_route_playback()
{
    const bool practising = _practising();
    // practice_route_ records which player currently sounds; nothing moves unless the settings now
    // call for the other one.
    if (practising == practice_route_)
        return;
    // The media player may not exist yet. The queued retry compares the routes again once it runs.
    if (!_ready) {
        _when_ready([this] { _route_playback(); });
        return;
    }
    practice_route_ = practising;
    // Whatever was sounding hands over its place and whether it was playing.
    if (practising) {
        const bool playing = player->playbackState() == QMediaPlayer::PlayingState;
        const qint64 at = player->position();
        player->pause();
        // The loop and position are handed over before prepare and play. A paused song stays
        // paused at the same spot.
        practice_player->set_loop(timeline->loop());
        practice_player->setPosition(at);
        practice_player->prepare();
        if (playing)
            practice_player->play();
    } else {
        const bool playing = practice_player->playbackState() == QMediaPlayer::PlayingState;
        const qint64 at = practice_player->position();
        practice_player->pause();
        player->setPosition(at);
        if (playing)
            player->play();
    }
    _update_ui_state();
}

}  // namespace tonvale
