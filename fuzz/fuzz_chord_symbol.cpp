// Feeds arbitrary text to the chord-symbol, pitch and interval parsers and
// checks the promises built on them: a named chord parses again, a pitch name
// reads back as the same pitch, inversion and naming never fail.
#include "theory/music/chord.h"
#include "theory/music/errors.h"
#include "theory/music/pitch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_chord_symbol(text);
    check_pitch(text);
    check_interval(text);
    return 0;
}
