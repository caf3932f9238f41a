/*
 * Names a chord from a list of pitches. A root is found by the given finder, or taken as the
 * lowest pitch class when the finder throws. Every pitch then becomes an interval above that root,
 * and a fixed chain of interval tests picks a triad or suspension, then a seventh and an add9
 * suffix. Sets that match no triad, suspension or bare third fall back to the root followed by
 * each pitch's name.
 */
#include "app/piano/chord_naming.h"

#include "core/music/chord.h"

#include <algorithm>
#include <exception>
#include <set>

namespace piano {

namespace {

struct Root {
    std::string name;
    int pitch_class = 0;
};

// The root's pitch class comes from parsing its own name, so it agrees with the returned name. Any
// std::exception from the finder, from name() or from the parse selects the fallback: the smallest
// pitch class present, named through pitch_from_midi of that class.
Root find_root_or_lowest_class(const std::vector<theory::Pitch>& pitches,
                               const RootFinder& find_root)
{
    try {
        const theory::Pitch root = find_root(pitches);
        std::string name = root.name();
        const int pc = theory::parse_pitch(name).pitch_class();
        return Root{std::move(name), pc};
    } catch (const std::exception&) {
    }
    int lowest = 11;
    for (const theory::Pitch& p : pitches)
        lowest = std::min(lowest, p.pitch_class());
    return Root{theory::pitch_from_midi(lowest).name(), lowest};
}

class IntervalSet {
public:
    IntervalSet(const std::vector<theory::Pitch>& pitches, int root_pc)
    {
        // Intervals are reduced to 0…11 even when the pitch class lies below the root's: pitch
        // class 2 over root 9 gives (−7 % 12 + 12) % 12 = 5.
        for (const theory::Pitch& p : pitches)
            intervals_.insert(((p.pitch_class() - root_pc) % 12 + 12) % 12);
    }
    bool has(int interval) const { return intervals_.count(interval) > 0; }
    bool has_all(std::initializer_list<int> wanted) const
    {
        return std::all_of(wanted.begin(), wanted.end(), [this](int i) { return has(i); });
    }

private:
    std::set<int> intervals_;
};

// The root, a blank and every given pitch's name, for sets that are no recognisable chord.
std::optional<std::string> spelled_out(const std::string& root_name,
                                       const std::vector<theory::Pitch>& pitches)
{
    try {
        std::string text = root_name;
        for (const theory::Pitch& p : pitches) {
            text += ' ';
            text += p.name();
        }
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

theory::Pitch facility_root(const std::vector<theory::Pitch>& pitches)
{
    return theory::chord_root(theory::Chord{pitches, 1.0});
}

std::optional<std::string> infer_chord_name_from_pitches(const std::vector<theory::Pitch>& pitches,
                                                         const RootFinder& find_root)
{
    if (pitches.empty())
        return std::nullopt;

    const Root root = find_root_or_lowest_class(pitches, find_root);
    const IntervalSet s(pitches, root.pitch_class);

    std::string quality;
    // The first matching test wins, so a set holding both thirds reads as major. Suspensions
    // return at once and never take a seventh or add9.
    if (s.has_all({0, 4, 7}))
        quality = "";
    else if (s.has_all({0, 3, 7}))
        quality = "m";
    else if (s.has_all({0, 3, 6}))
        quality = "dim";
    else if (s.has_all({0, 4, 8}))
        quality = "aug";
    else if (s.has_all({0, 2, 7}))
        return root.name + "sus2";
    else if (s.has_all({0, 5, 7}))
        return root.name + "sus4";
    else if (s.has_all({0, 4}))
        quality = "(no5)";
    else if (s.has_all({0, 3}))
        quality = "m(no5)";
    else
        return spelled_out(root.name, pitches);

    const bool major = s.has_all({0, 4, 7});
    const bool minor = s.has_all({0, 3, 7});
    // A seventh on a major triad is appended, while on a minor triad it replaces "m". The ø7 and
    // dim7 tests run only when no earlier branch matched; for example, C Eb G Bb gives intervals
    // 0, 3, 7, 10 and "m7".
    if (s.has(10) && major)
        quality += "7";
    else if (s.has(11) && major)
        quality += "maj7";
    else if (s.has(10) && minor)
        quality = "m7";
    else if (s.has(11) && minor)
        quality = "m(maj7)";
    else if (s.has_all({0, 3, 6, 10}))
        quality = "\u00f87";
    else if (s.has_all({0, 3, 6, 9}))
        quality = "dim7";

    // A ninth is added only without a minor second or minor third, so minor chords never take
    // add9; C E D gives intervals 0, 4, 2 and "C(no5)add9".
    if (s.has(2) && !s.has(1) && !s.has(3))
        quality += "add9";

    return root.name + quality;
}

std::optional<std::string> infer_chord_name_from_pitches(const std::vector<theory::Pitch>& pitches)
{
    return infer_chord_name_from_pitches(pitches, facility_root);
}

}  // namespace piano
