/*
 * Defines the process-wide availability flags from the build configuration macros and prints one
 * start-up warning line for each component that is off. The flags are plain globals, so each
 * warning reflects a flag's value at the moment of the call, including a value a test has set.
 */
#include "availability.h"

#include <cstdio>

namespace tonvale {

bool HAS_PIANO_WIDGET = TONVALE_HAS_PIANO_WIDGET;
bool HAS_THEMES = TONVALE_HAS_THEMES;
bool HAS_ANALYSIS = TONVALE_HAS_ANALYSIS;
// Fixed to true, so the theory warnings print only after something sets this flag to false.
bool HAS_THEORY = true;
bool HAS_MIDI_INPUT = TONVALE_HAS_MIDI_INPUT;

void print_piano_module_warnings()
{
    if (!HAS_THEORY)
        std::printf("Warning: music theory library not found. MIDI parsing and chord naming will "
                    "be limited.\n");
    // Flushed so the warning lines are written out before the program continues, even when stdout
    // is buffered.
    std::fflush(stdout);
}

void print_main_module_warnings()
{
    if (!HAS_PIANO_WIDGET)
        std::printf("Warning: piano_widget not found. Pop-out piano will be disabled.\n");
    if (!HAS_THEMES)
        std::printf("Warning: styles not found. Theme switching will be disabled.\n");
    if (!HAS_ANALYSIS)
        std::printf(
            "Warning: audio analysis facility not found. Audio analysis will be disabled.\n");
    if (!HAS_THEORY)
        std::printf("Warning: music theory and MIDI library not found. MIDI functionality will be "
                    "disabled.\n");
    std::fflush(stdout);
}

}  // namespace tonvale
