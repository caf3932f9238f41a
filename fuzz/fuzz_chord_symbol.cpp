// Feeds arbitrary text to the chord-symbol, pitch and interval parsers and
// checks the promises built on them: a named chord parses again, a pitch name
// reads back as the same pitch, inversion and naming never fail; the same
// bytes read as MIDI numbers make a chord whose name must read back.
#include "core/music/chord.h"
#include "core/music/errors.h"
#include "core/music/pitch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

[[noreturn]] void broken(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

void check_chord_symbol(const std::string& text)
{
    std::vector<theory::Pitch> pitches;
    try {
        pitches = theory::parse_chord_symbol(text);
    } catch (const theory::ChordParseError&) {
        return;
    }
    if (pitches.empty())
        broken("a chord symbol parsed to no pitches: " + text);
    const theory::Chord chord{pitches, 4.0};
    theory::chord_root(chord);
    for (int n = -1; n <= 4; ++n)
        if (theory::invert_chord(chord, n).pitches.size() != pitches.size())
            broken("inversion changed the number of pitches: " + text);
    const std::string name = theory::chord_symbol_for(chord);
    if (name.empty())
        broken("a parsed chord has no name: " + text);
    try {
        theory::parse_chord_symbol(name);
    } catch (const theory::ChordParseError&) {
        broken("the name " + name + " of " + text + " does not parse");
    }
}

void check_pitch(const std::string& text)
{
    theory::Pitch p;
    try {
        p = theory::parse_pitch(text);
    } catch (const theory::PitchParseError&) {
        return;
    }
    const std::string spelled = p.octave ? p.name_with_octave() : p.name();
    if (theory::parse_pitch(spelled) != p)
        broken("pitch " + text + " does not read back from " + spelled);
    if (theory::respell_simplest(p).midi() != p.midi())
        broken("respelling changed the sound of " + text);
}

void check_interval(const std::string& text)
{
    const theory::Pitch c4 = theory::parse_pitch("C4");
    try {
        theory::transpose(c4, text);
    } catch (const theory::TheoryError&) {
    }
}

// The bytes as MIDI numbers of a chord: its name, when it has one, must read
// back as the same pitch classes over the same bass.
void check_naming(const std::uint8_t* data, std::size_t size)
{
    theory::Chord chord;
    for (std::size_t i = 0; i < size && i < 12; ++i)
        chord.pitches.push_back(theory::pitch_from_midi(data[i] & 0x7F));
    if (chord.pitches.empty())
        return;
    const theory::Pitch root = theory::chord_root(chord);
    if (std::find(chord.pitches.begin(), chord.pitches.end(), root) == chord.pitches.end())
        broken("the root is not one of the chord's pitches");
    const std::string name = theory::chord_symbol_for(chord);
    if (name.empty())
        return;
    std::vector<theory::Pitch> again;
    try {
        again = theory::parse_chord_symbol(name);
    } catch (const theory::ChordParseError&) {
        broken("the name " + name + " does not parse");
    }
    auto classes = [](const std::vector<theory::Pitch>& ps) {
        std::set<int> s;
        for (const auto& p : ps)
            s.insert(p.pitch_class());
        return s;
    };
    const auto lowest =
        *std::min_element(chord.pitches.begin(), chord.pitches.end(),
                          [](const auto& a, const auto& b) { return a.midi() < b.midi(); });
    if (classes(again) != classes(chord.pitches) ||
        again.front().pitch_class() != lowest.pitch_class())
        broken("the name " + name + " reads back as other pitches");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_chord_symbol(text);
    check_pitch(text);
    check_interval(text);
    check_naming(data, size);
    return 0;
}
