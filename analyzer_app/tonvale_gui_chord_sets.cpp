#include "tonvale_gui.h"

#include <QComboBox>

namespace tonvale {

// The chord-set store plugs in here: the file on disk, and the three buttons
// of the "Chord Sets" box. Until then the window starts with no sets.
ChordSetMap TonvaleGUI::_load_sets_from_disk() { return {}; }

void TonvaleGUI::_save_sets_to_disk() {}

void TonvaleGUI::refresh_sets_combo()
{
    const QSignalBlocker blocker(sets_combo);
    sets_combo->clear();
    for (const auto& [name, chords] : chord_sets)
        sets_combo->addItem(name);
}

void TonvaleGUI::save_current_set() {}

void TonvaleGUI::load_selected_set() {}

void TonvaleGUI::delete_selected_set() {}

}  // namespace tonvale
