#include "common/availability.h"
#include "tonvale_gui.h"

namespace tonvale {

// The piano window plugs in here: create it once without a Qt parent, keep it
// in _piano_win, then show and activate it on every press.
void TonvaleGUI::open_piano_window()
{
    if (!HAS_PIANO_WIDGET || !_piano_win)
        return;
    _piano_win->show();
    _piano_win->activateWindow();
}

}  // namespace tonvale
