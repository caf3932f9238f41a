/*
 * Forwards the piano widget's parameter work (launcher row, value changes, launcher clicks) to its
 * effect rack, and recomputes the arp step time after any change to a key that starts with "arp_".
 */
#include "app/piano/piano_widget.h"

#include "app/piano/effect_rack.h"

namespace piano {

QWidget* PianoWidget::_build_launcher_row() { return effect_rack->buildLauncherRow(); }

void PianoWidget::_set_param(const std::string& key, const sound::ParamValue& value)
{
    effect_rack->set(key, value);
}

void PianoWidget::_open_dialog(const std::string& key, QPushButton* btn)
{
    effect_rack->handleLauncherClick(key, btn);
}

void PianoWidget::_on_param_changed(const std::string& key)
{
    // An rfind that starts at position 0 can only match at the very start, so this tests for the
    // prefix: "arp_rate" matches, but "my_arp_x" does not.
    if (key.rfind("arp_", 0) == 0)
        _update_arp_step_ms();
}

}  // namespace piano
