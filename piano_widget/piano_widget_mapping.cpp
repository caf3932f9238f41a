/*
 * Resolves note names and MIDI note numbers to this widget's keys by delegating to the free
 * mapping functions in note_mapping. Each one gets the widget's current octave range, a predicate
 * that tests membership in key_map, and the HAS_THEORY flag.
 */
#include "piano_widget/piano_widget.h"

#include "piano_widget/note_mapping.h"

#include "common/availability.h"

namespace piano {

// Built fresh on each call, so a change to start_octave or num_octaves takes effect at the next
// lookup.
KeyRange PianoWidget::_key_range() const { return KeyRange{start_octave, num_octaves}; }

bool PianoWidget::_is_key(const std::string& name) const { return key_map.count(name) > 0; }

std::optional<std::string> PianoWidget::_key_name_for(const std::string& name) const
{
    return key_name_for(name, [this](const std::string& n) { return _is_key(n); },
                        tonvale::HAS_THEORY);
}

PianoKey* PianoWidget::key_for(const std::string& name) const
{
    const auto key_name = _key_name_for(name);
    // A name that cannot be resolved gives nullptr instead of an exception from at.
    if (!key_name)
        return nullptr;
    return key_map.at(*key_name);
}

std::optional<std::string> PianoWidget::_midi_note_to_key_name(int mn) const
{
    return midi_note_to_key_name(mn, _key_range(),
                                 [this](const std::string& n) { return _is_key(n); },
                                 tonvale::HAS_THEORY);
}

std::vector<std::string> PianoWidget::_fit_notes_to_keyboard(const std::vector<std::string>& names,
                                                             int prefer_oct) const
{
    return fit_notes_to_keyboard(names, prefer_oct, _key_range(),
                                 [this](const std::string& n) { return _is_key(n); },
                                 tonvale::HAS_THEORY);
}

std::vector<std::string> PianoWidget::_derive_pitches_from_chord_name(
    const std::string& chord_name, int default_oct) const
{
    return derive_pitches_from_chord_name(chord_name, default_oct, tonvale::HAS_THEORY);
}

}  // namespace piano
