/*
 * Tests the pure functions behind the arpeggiator: step length from tempo and subdivision, the
 * per-step gate, swing and highlight maths, pattern ordering, octave expansion and export note
 * length. Some tests replay cases from the shared reference JSON; the rest use inline tables whose
 * numbers are traced below. No widget or timer is involved, so each result is fixed except for
 * Random, which is checked only for being a permutation that varies.
 */
#include "arp_test_support.h"

#include "app/piano/arp_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using piano::ArpStep;
using piano::ArpStepSettings;
using Names = std::vector<std::string>;

namespace {

// Accepts every name, so octave expansion runs with no key limit.
bool any_key(const std::string&) { return true; }

}  // namespace

TEST(ArpStepLength, SubdivisionTableAndFallback)
{
    // Every subdivision in the reference table maps to its quarter-note count; an unknown text
    // such as 1/64, or an empty one, falls back to 0.5 quarters.
    for (const auto& [text, quarters] : arp_test::reference()["subdivision_table"].items())
        EXPECT_DOUBLE_EQ(piano::subdivision_quarters(text), quarters.get<double>()) << text;
    EXPECT_DOUBLE_EQ(piano::subdivision_quarters("1/64"), 0.5);
    EXPECT_DOUBLE_EQ(piano::subdivision_quarters(""), 0.5);
}

TEST(ArpStepLength, At120BpmPerSubdivision)
{
    struct Case {
        const char* subdiv;
        double step_ms;
        int timer_ms;
    };
    // At 120 BPM a quarter is 500 ms. The timer value drops the fraction, so 1/8T is 166.67 ms but
    // 166, and 1/32 is 62.5 ms but 62.
    for (const Case& c :
         {Case{"1/4", 500.0, 500}, Case{"1/8", 250.0, 250}, Case{"1/8T", 500.0 / 3.0, 166},
          Case{"1/16", 125.0, 125}, Case{"1/32", 62.5, 62}}) {
        EXPECT_NEAR(piano::arp_step_ms(120, c.subdiv), c.step_ms, 1e-9) << c.subdiv;
        EXPECT_EQ(piano::truncate_ms(piano::arp_step_ms(120, c.subdiv)), c.timer_ms) << c.subdiv;
    }
}

TEST(ArpStepLength, MatchesReferenceCases)
{
    for (const auto& c : arp_test::reference()["piano_step_cases"]) {
        const double step = piano::arp_step_ms(c["bpm"], c["subdivision"].get<std::string>());
        EXPECT_NEAR(step, c["step_ms"].get<double>(), 1e-9) << c.dump();
        EXPECT_EQ(piano::truncate_ms(step), c["timer_interval_ms"].get<int>()) << c.dump();
    }
}

TEST(ArpStepLength, TempoBelowOneCountsAsOne)
{
    // BPM 0 and -5 are treated as 1, so a quarter lasts 60000 ms.
    EXPECT_DOUBLE_EQ(piano::arp_step_ms(0, "1/4"), 60000.0);
    EXPECT_DOUBLE_EQ(piano::arp_step_ms(-5, "1/4"), 60000.0);
}

TEST(ArpStepMaths, GateSwingAndHighlight)
{
    struct Case {
        const char* what;
        int bpm;
        const char* subdiv;
        int gate;
        int swing;
        double length_ms;
        int highlight_ms;
        double even_gap_ms;
        double odd_gap_ms;
    };
    // Length is step × gate / 100, with the gate held to 5..100 and a 10 ms floor: at 300 BPM 1/32
    // the 25 ms step × 10 % is 2.5, raised to 10. Highlight is the length cut to whole ms and
    // capped at 240. The odd gap is step × (1 + swing / 200), with swing held to 0..75: at swing
    // 90, 125 × 1.375 = 171.875.
    const Case cases[] = {
        {"gate 70 at 1/8", 120, "1/8", 70, 0, 175.0, 175, 250.0, 250.0},
        {"gate 100 at 1/4 highlights 240", 120, "1/4", 100, 0, 500.0, 240, 500.0, 500.0},
        {"10 ms floor at 300 BPM 1/32", 300, "1/32", 10, 0, 10.0, 10, 25.0, 25.0},
        {"swing 50 lengthens odd gaps", 120, "1/8", 70, 50, 175.0, 175, 250.0, 312.5},
        {"gate below 5 counts as 5", 120, "1/8", 2, 0, 12.5, 12, 250.0, 250.0},
        {"gate above 100 counts as 100", 120, "1/8", 150, 0, 250.0, 240, 250.0, 250.0},
        {"swing above 75 counts as 75", 120, "1/16", 70, 90, 87.5, 87, 125.0, 171.875},
        {"negative swing counts as 0", 120, "1/16", 70, -20, 87.5, 87, 125.0, 125.0},
    };
    const Names seq{"C4", "E4"};
    for (const Case& c : cases) {
        const ArpStepSettings s{piano::arp_step_ms(c.bpm, c.subdiv), c.gate, c.swing};
        const ArpStep even = piano::arp_step(seq, 0, s);
        const ArpStep odd = piano::arp_step(seq, 1, s);
        EXPECT_DOUBLE_EQ(even.length_ms, c.length_ms) << c.what;
        EXPECT_DOUBLE_EQ(odd.length_ms, c.length_ms) << c.what;
        EXPECT_EQ(even.highlight_ms, c.highlight_ms) << c.what;
        EXPECT_DOUBLE_EQ(even.gap_ms, c.even_gap_ms) << c.what;
        EXPECT_DOUBLE_EQ(odd.gap_ms, c.odd_gap_ms) << c.what;
        // interval_ms, the value given to the timer, is the odd gap truncated to whole ms.
        EXPECT_EQ(odd.interval_ms, piano::truncate_ms(c.odd_gap_ms)) << c.what;
    }
}

TEST(ArpStepMaths, MatchesReferenceTicks)
{
    // The reference tick cases also pin which name each index plays.
    for (const auto& c : arp_test::reference()["piano_tick_cases"]) {
        const Names seq = arp_test::strings(c["sequence"]);
        const ArpStepSettings s{piano::arp_step_ms(c["bpm"], c["subdivision"].get<std::string>()),
                                c["gate"].get<int>(), c["swing"].get<int>()};
        EXPECT_NEAR(s.step_ms, c["step_ms"].get<double>(), 1e-9) << c["id"];
        for (const auto& t : c["ticks"]) {
            const ArpStep step = piano::arp_step(seq, t["index"].get<int>(), s);
            const std::string where = c["id"].get<std::string>() + " tick " + t["index"].dump();
            EXPECT_EQ(step.name, t["name"].get<std::string>()) << where;
            EXPECT_NEAR(step.length_ms, t["length_ms"].get<double>(), 1e-9) << where;
            EXPECT_EQ(step.highlight_ms, t["highlight_ms"].get<int>()) << where;
            EXPECT_EQ(step.interval_ms, t["interval_ms"].get<int>()) << where;
        }
    }
}

TEST(ArpStepMaths, IndexWrapsAroundTheSequence)
{
    const Names seq{"C4", "E4", "G4"};
    // Indexes past the end wrap modulo the sequence length: index 3 plays C4 again.
    const ArpStepSettings s{250.0, 70, 0};
    Names played;
    for (int i = 0; i < 7; ++i)
        played.push_back(piano::arp_step(seq, i, s).name);
    EXPECT_EQ(played, (Names{"C4", "E4", "G4", "C4", "E4", "G4", "C4"}));
}

TEST(ArpSequenceOrder, Patterns)
{
    struct Case {
        const char* pattern;
        Names in;
        Names want;
    };
    // UpDown climbs and then returns without repeating the top or bottom note, so two notes never
    // come back, and one note or none stay as they are. Unknown patterns such as Zigzag, or an
    // empty one, keep the input order.
    const Case cases[] = {
        {"Up", {"G4", "C4", "E4"}, {"C4", "E4", "G4"}},
        {"Down", {"C4", "E4", "G4", "C5", "E5", "G5"}, {"G5", "E5", "C5", "G4", "E4", "C4"}},
        // Equal numbers keep their order in both directions; Down is not Up reversed.
        {"Up", {"C#4", "Db4", "C4"}, {"C4", "C#4", "Db4"}},
        {"Down", {"C#4", "Db4", "C4"}, {"C#4", "Db4", "C4"}},
        {"Up", {"C4", "E4", "G4", "C4"}, {"C4", "C4", "E4", "G4"}},
        // An unreadable name sorts as middle C.
        {"Up", {"E4", "H9", "C4", "B3"}, {"B3", "H9", "C4", "E4"}},
        {"UpDown", {"C4", "E4", "G4"}, {"C4", "E4", "G4", "E4"}},
        {"UpDown", {"C4", "E4", "G4", "C5"}, {"C4", "E4", "G4", "C5", "G4", "E4"}},
        {"UpDown", {"E4", "C4"}, {"C4", "E4"}},
        {"UpDown", {"E4"}, {"E4"}},
        {"UpDown", {}, {}},
        {"As-Listed", {"G4", "C4", "E4"}, {"G4", "C4", "E4"}},
        {"Zigzag", {"G4", "C4", "E4"}, {"G4", "C4", "E4"}},
        {"", {"G4", "C4"}, {"G4", "C4"}},
    };
    // A fixed seed makes the run repeatable.
    std::mt19937 rng(1);
    for (const Case& c : cases)
        EXPECT_EQ(piano::order_arp_sequence(c.in, c.pattern, rng), c.want) << c.pattern;
}

TEST(ArpSequenceOrder, RandomIsAFreshPermutationEachTime)
{
    const Names in{"C4", "D4", "E4", "F4", "G4", "A4"};
    Names sorted_in = in;
    std::sort(sorted_in.begin(), sorted_in.end());
    std::mt19937 rng(7);
    std::set<Names> seen;
    // Twenty draws from one generator: each must hold the same names, and at least two orders must
    // differ.
    for (int i = 0; i < 20; ++i) {
        Names out = piano::order_arp_sequence(in, "Random", rng);
        seen.insert(out);
        std::sort(out.begin(), out.end());
        EXPECT_EQ(out, sorted_in);
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST(ArpSequenceOctaves, ExpandsOctaveByOctaveAndKeepsOnlyKeys)
{
    struct Case {
        const char* what;
        Names fitted;
        int octaves;
        int top_octave;  // keys exist up to B of this octave
        Names want;
    };
    const Case cases[] = {
        {"two octaves", {"C4", "E4", "G4"}, 2, 8, {"C4", "E4", "G4", "C5", "E5", "G5"}},
        {"zero counts as one", {"C4", "E4"}, 0, 8, {"C4", "E4"}},
        {"past the visible keys", {"C5", "E5", "G5"}, 4, 6, {"C5", "E5", "G5", "C6", "E6", "G6"}},
        {"repeats kept", {"C4", "C4", "E4"}, 2, 8, {"C4", "C4", "E4", "C5", "C5", "E5"}},
        {"sharps keep their spelling", {"C#5", "F#5"}, 2, 8, {"C#5", "F#5", "C#6", "F#6"}},
    };
    for (const Case& c : cases) {
        const int top = c.top_octave;
        // The lambda reads the final character as the octave, which holds for these single-digit
        // names; with top 6, a four-octave request from octave 5 stops at 6.
        auto is_key = [top](const std::string& n) { return n.back() - '0' <= top; };
        EXPECT_EQ(piano::expand_arp_octaves(c.fitted, c.octaves, is_key), c.want) << c.what;
    }
    // An empty chord expands to nothing, whatever the octave count.
    EXPECT_TRUE(piano::expand_arp_octaves({}, 3, any_key).empty());
}

TEST(ArpExportGrid, NoteLengthIsTheClampedGateShareOfTheStep)
{
    // Export length is step quarters × gate %, with the gate held to 5..100: 0.5 × 0.7 = 0.35,
    // gate 1 counts as 5, and gate 250 as 100, which gives the full step.
    EXPECT_DOUBLE_EQ(piano::arp_export_note_quarters(0.5, 70), 0.35);
    EXPECT_DOUBLE_EQ(piano::arp_export_note_quarters(0.125, 1), 0.125 * 5 / 100.0);
    EXPECT_DOUBLE_EQ(piano::arp_export_note_quarters(1.0, 250), 1.0);
}
