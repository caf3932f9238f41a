#include "tonvale_gui.h"

#include <QSlider>

namespace tonvale {

// Choosing and loading a recording belongs to the playback feature; until it
// lands the button does nothing.
void TonvaleGUI::load_audio_file() {}

void TonvaleGUI::toggle_playback()
{
    if (player->playbackState() == QMediaPlayer::PlayingState)
        player->pause();
    else
        player->play();
}

void TonvaleGUI::stop_playback() { player->stop(); }

void TonvaleGUI::set_audio_position(int position_ms) { player->setPosition(position_ms); }

void TonvaleGUI::update_slider_position(qint64 position_ms)
{
    // Position reports must not pull the handle away from the user's drag.
    if (!audio_progress_slider->isSliderDown())
        audio_progress_slider->setValue(static_cast<int>(position_ms));
}

void TonvaleGUI::update_slider_range(qint64 duration_ms)
{
    audio_progress_slider->setRange(0, static_cast<int>(duration_ms));
}

}  // namespace tonvale
