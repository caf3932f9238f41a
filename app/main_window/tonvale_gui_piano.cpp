#include "app/common/availability.h"
#include "tonvale_gui.h"

#if TONVALE_APP_HAS_PIANO
#include "app/piano/piano_window.h"
#endif

namespace tonvale {

// The piano window is created on the first press and kept: closing it only hides it, and the
// next press shows the same window with its state. It has no Qt parent, so it is a top-level
// window of its own; it goes when the main window goes.
void TonvaleGUI::open_piano_window()
{
#if TONVALE_APP_HAS_PIANO
    if (!HAS_PIANO_WIDGET)
        return;
    if (!_piano_win) {
        auto* window = new piano::PianoWindow();
        _piano_win = window;
        connect(this, &QObject::destroyed, window, [window] { delete window; });
    }
    static_cast<piano::PianoWindow*>(_piano_win)->show_and_raise();
#endif
}

}  // namespace tonvale
