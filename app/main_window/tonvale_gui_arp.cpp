/*
 * Opens a modal arpeggiator preview for the current chord list at the analysed tempo, sounding it
 * through the progression panel's player.
 */
#include "app/common/dialogs.h"
#include "app_constants.h"
#include "arp_preview_dialog.h"
#include "progression_panel.h"
#include "progression_player.h"
#include "tonvale_gui.h"

namespace tonvale {

void TonvaleGUI::open_arp_preview()
{
    const QStringList chords = _get_current_progression();
    if (chords.isEmpty()) {
        dialogs().information(this, QStringLiteral("No Chords"),
                              QStringLiteral("Add chords to use the arpeggiator."));
        return;
    }
    // Falls back to DEFAULT_BPM until an analysis has produced a tempo.
    const int bpm = analysis_result ? analysis_result->tempo : DEFAULT_BPM;
    // A new dialog every time: no setting carries over between openings.
    ArpPreviewDialog dialog(this, chords, bpm,
                            [this](const theory::NoteStream& stream, double stream_bpm) {
                                return progression_panel->player()->play(stream, stream_bpm);
                            });
    // Modal and on the stack: the dialog and the lambda capturing this are gone when exec returns.
    dialog.exec();
}

}  // namespace tonvale
