#include "chord.h"

#include "errors.h"
#include "text_util.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace theory {

namespace {

using text::FLAT_SIGN;
using text::SHARP_SIGN;
using text::trim;

int mod12(int v) { return ((v % 12) + 12) % 12; }

// One chord quality: the intervals above the root, in the order they are
// stacked from the root upward.
struct Quality {
    std::string_view suffix;
    std::vector<std::string_view> intervals;
};

// The qualities chord_symbol_for names, in the order they are preferred when
// several roots would fit the same pitches: stacks of thirds before sixths,
// added tones, suspensions and bare fifths, so that A C E G over no other bass
// reads as Am7 (a stack of thirds from A) rather than C6. Every interval set
// is distinct.
const std::vector<Quality>& named_qualities()
{
    static const std::vector<Quality> table = {
        {"", {"P1", "M3", "P5"}},
        {"m", {"P1", "m3", "P5"}},
        {"dim", {"P1", "m3", "d5"}},
        {"aug", {"P1", "M3", "A5"}},
        {"7", {"P1", "M3", "P5", "m7"}},
        {"maj7", {"P1", "M3", "P5", "M7"}},
        {"m7", {"P1", "m3", "P5", "m7"}},
        {"m7b5", {"P1", "m3", "d5", "m7"}},
        {"dim7", {"P1", "m3", "d5", "d7"}},
        {"m(maj7)", {"P1", "m3", "P5", "M7"}},
        {"9", {"P1", "M3", "P5", "m7", "M9"}},
        {"maj9", {"P1", "M3", "P5", "M7", "M9"}},
        {"m9", {"P1", "m3", "P5", "m7", "M9"}},
        {"7b9", {"P1", "M3", "P5", "m7", "m9"}},
        {"7#9", {"P1", "M3", "P5", "m7", "A9"}},
        {"11", {"P1", "M3", "P5", "m7", "M9", "P11"}},
        {"13", {"P1", "M3", "P5", "m7", "M9", "M13"}},
        {"7#11", {"P1", "M3", "P5", "m7", "A11"}},
        {"7b13", {"P1", "M3", "P5", "m7", "m13"}},
        {"6", {"P1", "M3", "P5", "M6"}},
        {"m6", {"P1", "m3", "P5", "M6"}},
        {"6/9", {"P1", "M3", "P5", "M6", "M9"}},
        {"add9", {"P1", "M3", "P5", "M9"}},
        {"madd9", {"P1", "m3", "P5", "M9"}},
        {"sus4", {"P1", "P4", "P5"}},
        {"sus2", {"P1", "M2", "P5"}},
        {"7sus4", {"P1", "P4", "P5", "m7"}},
        {"5", {"P1", "P5"}},
    };
    return table;
}

struct Spelling {
    std::string_view text;
    std::vector<std::string_view> intervals;
};

// Every suffix parse_chord_symbol accepts, with its own stacking. Aliases
// share the interval set of their named quality; "add2" keeps the second
// inside the octave where "add9" puts the ninth above the fifth.
const std::vector<Spelling>& accepted_suffixes()
{
    static const std::vector<Spelling> table = [] {
        std::vector<Spelling> t;
        for (const auto& q : named_qualities())
            t.push_back({q.suffix, q.intervals});
        auto alias = [&t](std::string_view text, std::string_view named) {
            for (const auto& q : named_qualities())
                if (q.suffix == named) {
                    t.push_back({text, q.intervals});
                    return;
                }
        };
        alias("M", "");
        alias("maj", "");
        alias("min", "m");
        alias("-", "m");
        alias("\xC2\xB0", "dim");  // °
        alias("o", "dim");
        alias("+", "aug");
        alias("M7", "maj7");
        alias("Maj7", "maj7");
        alias("\xCE\x94", "maj7");  // Δ
        alias("\xCE\x94"
              "7",
              "maj7");
        alias("min7", "m7");
        alias("-7", "m7");
        alias("\xC3\xB8", "m7b5");  // ø
        alias("\xC3\xB8"
              "7",
              "m7b5");
        alias("min7b5", "m7b5");
        alias("-7b5", "m7b5");
        alias("\xC2\xB0"
              "7",
              "dim7");
        alias("o7", "dim7");
        alias("mMaj7", "m(maj7)");
        alias("mM7", "m(maj7)");
        alias("m(M7)", "m(maj7)");
        alias("min(maj7)", "m(maj7)");
        alias("-(maj7)", "m(maj7)");
        alias("min6", "m6");
        alias("-6", "m6");
        alias("69", "6/9");
        alias("6add9", "6/9");
        alias("m(add9)", "madd9");
        alias("min9", "m9");
        alias("-9", "m9");
        alias("M9", "maj9");
        alias("sus", "sus4");
        alias("7sus", "7sus4");
        t.push_back({"add2", {"P1", "M2", "M3", "P5"}});
        return t;
    }();
    return table;
}

// Unicode sharps and flats in a suffix (7♭9, m7♭5) read like ASCII ones.
std::string ascii_accidentals(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const std::string_view rest = s.substr(i);
        if (rest.starts_with(SHARP_SIGN)) {
            out += '#';
            i += 3;
        } else if (rest.starts_with(FLAT_SIGN)) {
            out += 'b';
            i += 3;
        } else {
            out += s[i++];
        }
    }
    return out;
}

const Spelling* find_suffix(std::string_view suffix)
{
    for (const auto& s : accepted_suffixes())
        if (s.text == suffix)
            return &s;
    return nullptr;
}

// Splits "Bb" off "Bbm7": a letter and up to two accidentals.
size_t root_length(std::string_view s)
{
    if (s.empty())
        return 0;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s.front())));
    if (c < 'A' || c > 'G')
        return 0;
    size_t i = 1;
    int count = 0;
    while (i < s.size() && count < 2) {
        const std::string_view rest = s.substr(i);
        if (rest.front() == '#' || rest.front() == 'b') {
            ++i;
        } else if (rest.starts_with(SHARP_SIGN) || rest.starts_with(FLAT_SIGN)) {
            i += 3;
        } else {
            break;
        }
        ++count;
    }
    return i;
}

[[noreturn]] void fail_symbol(std::string_view text, std::string_view why)
{
    throw ChordParseError("unknown chord symbol \"" + std::string(text) + "\" (" +
                          std::string(why) + ")");
}

// Index in named_qualities() of the first quality that is not a stack of
// thirds: the sixth chord and everything after it.
int first_non_tertian()
{
    static const int index = [] {
        const auto& q = named_qualities();
        for (size_t i = 0; i < q.size(); ++i)
            if (q[i].suffix == "6")
                return static_cast<int>(i);
        return static_cast<int>(q.size());
    }();
    return index;
}

// Quality index by the 12-bit set of intervals above the root; -1 where no
// quality has that set. Built once, so naming stays cheap.
const std::array<int, 4096>& quality_by_intervals()
{
    static const std::array<int, 4096> table = [] {
        std::array<int, 4096> t;
        t.fill(-1);
        const Pitch c4 = parse_pitch("C4");
        const auto& qualities = named_qualities();
        for (size_t i = 0; i < qualities.size(); ++i) {
            unsigned mask = 0;
            for (auto iv : qualities[i].intervals)
                mask |= 1u << transpose(c4, iv).pitch_class();
            if (t[mask] < 0)
                t[mask] = static_cast<int>(i);
        }
        return t;
    }();
    return table;
}

// One representative pitch per pitch class, lowest-sounding first; among
// pitches that sound alike the first in the chord wins.
std::vector<Pitch> candidates_low_first(const std::vector<Pitch>& pitches)
{
    std::vector<size_t> order(pitches.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return pitches[a].midi() < pitches[b].midi(); });
    std::vector<Pitch> out;
    std::array<bool, 12> seen{};
    for (size_t i : order) {
        const int pc = pitches[i].pitch_class();
        if (seen[static_cast<size_t>(pc)])
            continue;
        seen[static_cast<size_t>(pc)] = true;
        // Use the first occurrence in chord order for the spelling.
        for (const auto& p : pitches)
            if (p.pitch_class() == pc) {
                out.push_back(p);
                break;
            }
    }
    return out;
}

std::vector<int> pitch_classes(const std::vector<Pitch>& candidates)
{
    std::vector<int> pcs;
    for (const auto& p : candidates)
        pcs.push_back(p.pitch_class());
    return pcs;
}

// Index into named_qualities() of the quality `root_pc` makes of `pcs`, or -1.
int quality_for(const std::vector<int>& pcs, int root_pc)
{
    unsigned mask = 0;
    for (int pc : pcs)
        mask |= 1u << mod12(pc - root_pc);
    return quality_by_intervals()[mask];
}

// Weight of a tone `interval` semitones above a candidate root when the chord
// matches no known quality: thirds count most, then the perfect fifth, then
// sevenths, then altered fifths and the sixth.
int rootness_weight(int interval)
{
    switch (interval) {
    case 3:
    case 4: return 8;
    case 7: return 4;
    case 10:
    case 11: return 2;
    case 6:
    case 8:
    case 9: return 1;
    default: return 0;
    }
}

}  // namespace

Pitch chord_root(const Chord& chord)
{
    if (chord.pitches.empty())
        throw TheoryError("an empty chord has no root");
    const auto candidates = candidates_low_first(chord.pitches);
    const auto pcs = pitch_classes(candidates);
    if (candidates.size() == 1)
        return candidates.front();

    // Stacks of thirds: the first quality in table order decides, so A C E G
    // is Am7 over C6; the lowest tone wins among roots of symmetric chords.
    for (int q = 0; q < first_non_tertian(); ++q)
        for (const auto& c : candidates)
            if (quality_for(pcs, c.pitch_class()) == q)
                return c;
    // Sixths, added tones, suspensions, fifths: the lowest tone that makes one
    // is the root, so C D G is Csus2 and G C D is Gsus4.
    for (const auto& c : candidates)
        if (quality_for(pcs, c.pitch_class()) >= first_non_tertian())
            return c;

    // Clusters and other sets no quality describes: the tone with the most
    // weight of thirds, fifths and sevenths above it; the lowest-sounding
    // tone wins a tie.
    const Pitch* best = &candidates.front();
    int best_score = -1;
    for (const auto& c : candidates) {
        int score = 0;
        std::array<bool, 12> counted{};
        for (int pc : pcs) {
            const int iv = mod12(pc - c.pitch_class());
            // A major and a minor third together count as one third.
            const int slot = (iv == 3) ? 4 : (iv == 10 ? 11 : iv);
            if (counted[static_cast<size_t>(slot)])
                continue;
            counted[static_cast<size_t>(slot)] = true;
            score += rootness_weight(iv);
        }
        if (score > best_score) {
            best_score = score;
            best = &c;
        }
    }
    return *best;
}

namespace {

void sort_by_sound(std::vector<Pitch>& pitches)
{
    std::stable_sort(pitches.begin(), pitches.end(),
                     [](const Pitch& a, const Pitch& b) { return a.midi() < b.midi(); });
}

// Order of the chord's pitch classes from the root upward in stacking terms:
// root, third, fifth, seventh, then ninth and eleventh.
int stack_degree(int interval)
{
    switch (interval) {
    case 0: return 0;
    case 3:
    case 4: return 1;
    case 6:
    case 7:
    case 8: return 2;
    case 9:
    case 10:
    case 11: return 3;
    case 1:
    case 2: return 4;
    default: return 5;
    }
}

}  // namespace

// The bass of inversion n is the chord's n-th tone counted upward from the
// root in stacking order (root, third, fifth, seventh, ninth, ...). A chord has
// as many inversions as distinct pitch classes; larger and negative n wrap
// around (the third inversion of a triad is its root position), so every n
// gives an answer. The lowest pitch of the bass's pitch class stays where it
// is, and every pitch below it moves up by octaves until it sounds above it:
// C4 E4 G4 gives E4 G4 C5 and G4 C5 E5. Pitches without octave count as octave 4.
Chord invert_chord(const Chord& chord, int n)
{
    Chord out = chord;
    if (out.pitches.size() < 2)
        return out;
    for (auto& p : out.pitches)
        p.octave = p.octave.value_or(4);

    const Pitch root = chord_root(out);
    auto tones = candidates_low_first(out.pitches);
    std::stable_sort(tones.begin(), tones.end(), [&](const Pitch& a, const Pitch& b) {
        const int ia = mod12(a.pitch_class() - root.pitch_class());
        const int ib = mod12(b.pitch_class() - root.pitch_class());
        const int da = stack_degree(ia);
        const int db = stack_degree(ib);
        return da != db ? da < db : ia < ib;
    });
    const int count = static_cast<int>(tones.size());
    const int bass_pc = tones[static_cast<size_t>(((n % count) + count) % count)].pitch_class();

    sort_by_sound(out.pitches);
    const auto bass = std::find_if(out.pitches.begin(), out.pitches.end(),
                                   [&](const Pitch& p) { return p.pitch_class() == bass_pc; });
    const int bass_midi = bass->midi();
    for (auto it = out.pitches.begin(); it != bass; ++it)
        while (it->midi() <= bass_midi)
            *it->octave += 1;
    sort_by_sound(out.pitches);
    return out;
}

Chord transpose(const Chord& chord, int semitones)
{
    Chord out = chord;
    for (auto& p : out.pitches)
        p = transpose(p, semitones);
    return out;
}

std::vector<Pitch> parse_chord_symbol(std::string_view symbol)
{
    const std::string_view text = trim(symbol);
    if (text.empty())
        fail_symbol(symbol, "empty text");
    const size_t rl = root_length(text);
    if (rl == 0)
        fail_symbol(symbol, "it must start with a root A to G");
    Pitch root;
    try {
        root = parse_pitch(text.substr(0, rl));
    } catch (const PitchParseError&) {
        fail_symbol(symbol, "unreadable root");
    }
    root.octave = 4;

    const std::string suffix = ascii_accidentals(text.substr(rl));
    const Spelling* spelling = find_suffix(suffix);
    std::optional<Pitch> bass;
    if (!spelling) {
        const size_t slash = suffix.rfind('/');
        if (slash == std::string::npos)
            fail_symbol(symbol, "unknown chord quality \"" + suffix + "\"");
        spelling = find_suffix(std::string_view(suffix).substr(0, slash));
        if (!spelling)
            fail_symbol(symbol, "unknown chord quality \"" + suffix.substr(0, slash) + "\"");
        const std::string bass_text = suffix.substr(slash + 1);
        try {
            bass = parse_pitch(bass_text);
        } catch (const PitchParseError&) {
            fail_symbol(symbol, "unreadable bass \"" + bass_text + "\"");
        }
        if (bass->octave || trim(bass_text) != bass_text)
            fail_symbol(symbol, "the bass must be a note name without octave");
    }

    std::vector<Pitch> pitches;
    if (bass) {
        // The slash bass sounds as the nearest note of its name below the root.
        Pitch b = bass->with_octave(4);
        while (b.midi() >= root.midi())
            *b.octave -= 1;
        while (b.with_octave(*b.octave + 1).midi() < root.midi())
            *b.octave += 1;
        pitches.push_back(b);
    }
    for (auto iv : spelling->intervals)
        pitches.push_back(transpose(root, iv));
    return pitches;
}

namespace {

// Root name and suffix of the first quality (in table order) that one of
// `candidates` makes of `pcs`; empty when none does.
std::string name_with_any_root(const std::vector<Pitch>& candidates, const std::vector<int>& pcs)
{
    const auto& qualities = named_qualities();
    for (size_t q = 0; q < qualities.size(); ++q)
        for (const auto& c : candidates)
            if (quality_for(pcs, c.pitch_class()) == static_cast<int>(q))
                return c.name() + std::string(qualities[q].suffix);
    return {};
}

}  // namespace

std::string chord_symbol_for(const std::vector<Pitch>& pitches)
{
    if (pitches.empty())
        return {};
    const auto candidates = candidates_low_first(pitches);
    const auto pcs = pitch_classes(candidates);
    const Pitch& bass = candidates.front();
    const auto& qualities = named_qualities();

    // 1. The bass as root: the chord in root position.
    if (const int q = quality_for(pcs, bass.pitch_class()); q >= 0)
        return bass.name() + std::string(qualities[static_cast<size_t>(q)].suffix);

    // 2. Another tone as root: an inversion, written over its bass.
    const std::vector<Pitch> upper_candidates(candidates.begin() + 1, candidates.end());
    if (auto name = name_with_any_root(upper_candidates, pcs); !name.empty())
        return name + "/" + bass.name();

    // 3. A bass outside the chord: the chord the other tones make, over that bass.
    const std::vector<int> upper_pcs(pcs.begin() + 1, pcs.end());
    if (upper_pcs.size() >= 2)
        if (auto name = name_with_any_root(upper_candidates, upper_pcs); !name.empty())
            return name + "/" + bass.name();
    return {};
}

std::string chord_symbol_for(const Chord& chord) { return chord_symbol_for(chord.pitches); }

}  // namespace theory
