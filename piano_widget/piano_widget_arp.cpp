#include "piano_widget/piano_widget.h"

#include <QSpinBox>
#include <QTimer>

#include <algorithm>

namespace piano {

namespace {

// Note value → length in quarter notes; any other text counts as an eighth.
double subdivision_quarters(const std::string& subdiv)
{
    if (subdiv == "1/4")
        return 1.0;
    if (subdiv == "1/8")
        return 0.5;
    if (subdiv == "1/8T")
        return 1.0 / 3.0;
    if (subdiv == "1/16")
        return 0.25;
    if (subdiv == "1/32")
        return 0.125;
    return 0.5;
}

}  // namespace

void PianoWidget::_update_arp_step_ms()
{
    const int bpm = std::max(1, bpm_spin ? bpm_spin->value() : 120);
    _arp_step_ms =
        60000.0 / bpm * subdivision_quarters(sound::param_text(params, "arp_subdiv", "1/8"));
    if (_arp_running)
        _arp_timer->setInterval(static_cast<int>(_arp_step_ms));
}

void PianoWidget::stop_arp()
{
    _arp_running = false;
    _arp_timer->stop();
}

void PianoWidget::_arp_tick()
{
    if (!_arp_running || _arp_seq.empty())
        stop_arp();
}

// Starting and exporting arrive with the arpeggiator's sequencing; until then the buttons do
// nothing.
void PianoWidget::_start_arp_from_selection() {}
void PianoWidget::_save_arp_as_midi() {}

}  // namespace piano
