/*
 * Tests the free functions that map MIDI numbers, note names and chord names onto the visible
 * keys, and the panel and view wrappers around them. The predicate from `keys_of` plays the part
 * of the panel's built keys, so the mapping functions can be called on their own. Most cases run
 * with the theory flag both on and off: with it on, notes are clamped toward the visible range and
 * resolved by pitch; with it off, only exact names and pitch-class wrapping remain.
 */
#include "tests/support/fake_engine.h"

#include "app/piano/keyboard_view.h"
#include "app/piano/note_mapping.h"
#include "app/piano/piano_key.h"
#include "app/piano/piano_widget.h"

#include "app/common/availability.h"

#include <QSpinBox>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using piano::KeyRange;
using Names = std::vector<std::string>;

// The visible keys of a range, as the panel builds them.
piano::IsKey keys_of(const KeyRange& range)
{
    // Held by shared_ptr, so the returned predicate can be copied cheaply and the set lives as
    // long as any copy.
    auto names = std::make_shared<std::set<std::string>>();
    // Twelve sharp-spelled names for each octave from start_octave up to, but not including,
    // start_octave + num_octaves.
    for (int o = range.start_octave; o < range.start_octave + range.num_octaves; ++o)
        for (const char* pc : {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"})
            names->insert(pc + std::to_string(o));
    return [names](const std::string& n) { return names->count(n) > 0; };
}

// C3 to B6, which is MIDI 48 to 95.
const KeyRange DEFAULT_RANGE{3, 4};

// One MIDI number with its expected key name when the theory flag is on and when it is off.
// nullopt means no key.
struct MidiCase {
    int midi;
    std::optional<std::string> with_theory;
    std::optional<std::string> without_theory;
};

class MidiToKey : public ::testing::TestWithParam<MidiCase> {};

TEST_P(MidiToKey, MapsOntoVisibleKeys)
{
    const MidiCase& c = GetParam();
    const auto is_key = keys_of(DEFAULT_RANGE);
    EXPECT_EQ(piano::midi_note_to_key_name(c.midi, DEFAULT_RANGE, is_key, true), c.with_theory);
    EXPECT_EQ(piano::midi_note_to_key_name(c.midi, DEFAULT_RANGE, is_key, false), c.without_theory);
}

// In range, both modes agree. With theory, notes from 25 up to 47 clamp to C3 and notes from 96 up
// to 118 clamp to B6, while 24 and 119 give nothing. Without theory every note wraps by pitch
// class into octave 3: 47 % 12 = 11 gives B3, 100 % 12 = 4 gives E3, 127 % 12 = 7 gives G3.
INSTANTIATE_TEST_SUITE_P(
    RangeC3ToB6, MidiToKey,
    ::testing::Values(MidiCase{60, "C4", "C4"}, MidiCase{95, "B6", "B6"}, MidiCase{48, "C3", "C3"},
                      MidiCase{47, "C3", "B3"}, MidiCase{30, "C3", "F#3"},
                      MidiCase{25, "C3", "C#3"}, MidiCase{24, std::nullopt, "C3"},
                      MidiCase{96, "B6", "C3"}, MidiCase{100, "B6", "E3"},
                      MidiCase{118, "B6", "A#3"}, MidiCase{119, std::nullopt, "B3"},
                      MidiCase{127, std::nullopt, "G3"}, MidiCase{0, std::nullopt, "C3"}));

TEST(NoteNameForMidi, SpellsSharpsWithOctave)
{
    // The octave is midi / 12 - 1: 0 is C-1, and 191 = 15 * 12 + 11 is B14.
    EXPECT_EQ(piano::note_name_for_midi(60), "C4");
    EXPECT_EQ(piano::note_name_for_midi(61), "C#4");
    EXPECT_EQ(piano::note_name_for_midi(0), "C-1");
    EXPECT_EQ(piano::note_name_for_midi(191), "B14");
}

struct FitCase {
    const char* what;
    Names names;
    int prefer_oct;
    Names expected;
};

class FitNotes : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitNotes, PlacesEveryNoteInOneVisibleOctave)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(piano::fit_notes_to_keyboard(c.names, c.prefer_oct, DEFAULT_RANGE,
                                           keys_of(DEFAULT_RANGE), true),
              c.expected)
        << c.what;
}

// The written octave is dropped and `prefer_oct` is used, clamped to 3..6: 8 becomes 6 and 0
// becomes 3. Cb4 sounds as B3, so Cb5 asked in octave 4 gives B3. Cb3 would be B2, below the
// range, so it moves up an octave. B#6 would be C7, so it moves down to C6. Duplicates and their
// order are kept; unreadable names are skipped.
INSTANTIATE_TEST_SUITE_P(
    RangeC3ToB6, FitNotes,
    ::testing::Values(
        FitCase{"octave doublings repeat", {"C3", "E3", "G3", "C4"}, 4, {"C4", "E4", "G4", "C4"}},
        FitCase{
            "above the range clamps to the top octave", {"C3", "E5", "G2"}, 8, {"C6", "E6", "G6"}},
        FitCase{"below the range clamps to the start octave", {"C6", "F#4"}, 0, {"C3", "F#3"}},
        FitCase{"names without octave are placed too", {"D", "F#"}, 5, {"D5", "F#5"}},
        FitCase{"empty list", {}, 4, {}},
        FitCase{"unreadable names are skipped", {"H2", "C4", ""}, 4, {"C4"}},
        FitCase{"a flat plays the key of the same pitch", {"Bb4", "Eb3"}, 4, {"A#4", "D#4"}},
        FitCase{"E# and Cb resolve by pitch", {"E#4", "Cb5"}, 4, {"F4", "B3"}},
        FitCase{"double sharps and double flats", {"F##2", "Ebb4"}, 5, {"G5", "D5"}},
        FitCase{"Cb in the start octave moves one octave up", {"Cb3"}, 3, {"B3"}},
        FitCase{"B# in the top octave moves one octave down", {"B#6"}, 6, {"C6"}}));

TEST(FitNotes, WithoutTheoryGivesNothing)
{
    EXPECT_TRUE(
        piano::fit_notes_to_keyboard({"C4", "E4"}, 4, DEFAULT_RANGE, keys_of(DEFAULT_RANGE), false)
            .empty());
}

TEST(DerivePitches, AllTonesInOneOctaveInTheFacilitysSpelling)
{
    // Every tone is put in the octave asked for and spelled as the chord spells it: D4 sits below
    // the root G4, and Bb keeps its flat.
    EXPECT_EQ(piano::derive_pitches_from_chord_name("G", 4, true), (Names{"G4", "B4", "D4"}));
    EXPECT_EQ(piano::derive_pitches_from_chord_name("Bb", 3, true), (Names{"Bb3", "D3", "F3"}));
    EXPECT_TRUE(piano::derive_pitches_from_chord_name("not a chord", 4, true).empty());
    EXPECT_TRUE(piano::derive_pitches_from_chord_name("", 4, true).empty());
    EXPECT_TRUE(piano::derive_pitches_from_chord_name("C", 4, false).empty());
}

// The keyboard view on its own: the mapping needs only the keys, not the panel around them.
class KeyboardMapping : public ::testing::Test {
protected:
    // The keys must exist before `key_for` can look them up.
    void SetUp() override { view.build_keys(); }
    piano::KeyboardView view{3, 4};
};

TEST_F(KeyboardMapping, KeyLookupFindsEnharmonicNames)
{
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, true);
    EXPECT_EQ(view.key_for("Bb4"), view.key_map().at("A#4"));
    EXPECT_EQ(view.key_for("E#4"), view.key_map().at("F4"));
    EXPECT_EQ(view.key_for("Cb5"), view.key_map().at("B4"));
    EXPECT_EQ(view.key_for("C4"), view.key_map().at("C4"));
    // Bb7 lies outside octaves 3 to 6, and a bare "Bb" has no octave, so neither finds a key.
    EXPECT_EQ(view.key_for("Bb7"), nullptr);
    EXPECT_EQ(view.key_for("Bb"), nullptr);
    EXPECT_EQ(view.key_for("junk"), nullptr);
}

class PanelMapping : public ::testing::Test {
protected:
    piano::PianoWidget panel{3, 4};
};

TEST_F(PanelMapping, BbChordSoundsBbDAndF)
{
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, true);
    const Names shown = panel._derive_pitches_from_chord_name("Bb", 4);
    EXPECT_EQ(shown, (Names{"Bb4", "D4", "F4"}));
    // The derived names keep the flat; only fitting them to the keyboard turns Bb4 into the key
    // name A#4.
    EXPECT_EQ(panel._fit_notes_to_keyboard(shown, 4), (Names{"A#4", "D4", "F4"}));
}

TEST_F(PanelMapping, WithoutTheoryOnlyExactNamesMatch)
{
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, false);
    EXPECT_EQ(panel.keyboard()->key_for("Bb4"), nullptr);
    EXPECT_EQ(panel.keyboard()->key_for("A#4"), panel.key_map().at("A#4"));
    EXPECT_TRUE(panel._fit_notes_to_keyboard({"C4"}, 4).empty());
    EXPECT_TRUE(panel._derive_pitches_from_chord_name("C", 4).empty());
    // Without theory MIDI still wraps by pitch class: 30 % 12 = 6 gives F#3.
    EXPECT_EQ(panel._midi_note_to_key_name(30), "F#3");
    EXPECT_EQ(panel._midi_note_to_key_name(127), "G3");
}

TEST_F(PanelMapping, FollowsTheVisibleRange)
{
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, true);
    // Setting the spin boxes rebuilds the range to octave 5 only, C5 to B5.
    panel.start_oct_spin->setValue(5);
    panel.num_oct_spin->setValue(1);
    // MIDI 60 (C4) is below the range and clamps to C5; 84 (C6) is above it and clamps to B5. The
    // preferred octave 4 becomes 5.
    EXPECT_EQ(panel._midi_note_to_key_name(60), "C5");
    EXPECT_EQ(panel._midi_note_to_key_name(84), "B5");
    EXPECT_EQ(panel._fit_notes_to_keyboard({"C3", "Bb4"}, 4), (Names{"C5", "A#5"}));
}

TEST_F(PanelMapping, MidiNoteOnPlaysAndFlashesTheMappedKey)
{
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, true);
    auto& engine = piano_test::recorder(*panel.engine);
    // MIDI 30 clamps to C3 and plays. MIDI 10 is 38 below C3, beyond the clamp, so it plays
    // nothing and leaves no entry.
    panel._on_midi_note_on(30, 100);
    panel._on_midi_note_on(10, 100);
    EXPECT_EQ(engine.played_names(), (Names{"C3"}));
    EXPECT_NE(panel.key_map().at("C3")->styleSheet(), panel.key_map().at("C3")->_base_style);
}

}  // namespace
