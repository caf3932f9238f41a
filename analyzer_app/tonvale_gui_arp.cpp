#include "tonvale_gui.h"

namespace tonvale {

// The arpeggiator preview dialog plugs in here.
void TonvaleGUI::open_arp_preview() {}

}  // namespace tonvale
