/*
 * Tests the piano panel's arpeggiator from the outside: building the note sequence from a chord,
 * the dialogs shown when there is nothing to play, starting and restarting, timer-driven playback,
 * single ticks and tempo changes. Each test builds its own PianoWidget and drives it through the
 * chord octave and tempo spin boxes and _set_param. It then reads back the built sequence, the arp
 * timer and index, and what the recording engine played. Dialogs are captured with
 * ScopedRecordingDialogs, and theory support is switched off with ScopedFlag where a test needs
 * that.
 */
#include "arp_test_support.h"
#include "tests/support/fake_engine.h"

#include "app/piano/piano_key.h"

#include "app/common/availability.h"
#include "tests/support/recording_dialogs.h"

#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using piano::PianoWidget;
using piano_test::recorder;
using tonvale::RecordingDialogs;
using Names = std::vector<std::string>;

namespace {

// Text expected when no clip notes are selected; NO_SEQUENCE is the text expected when notes exist
// but none survive the build.
const QString NO_NOTES = QStringLiteral("Select a MIDI chord (or type a chord name) first.");
const QString NO_SEQUENCE =
    QStringLiteral("Could not build arpeggio sequence from the chosen chord.");

// The panel plays any spelling on the key of the same pitch, so the flat names these reference
// cases drop find keys here.
const std::map<std::string, Names> ENHARMONIC_KEYS = {
    {"flats_dropped", {"C4", "D#4", "F4", "G4", "A#4"}},
    {"nothing_fits", {"C#4", "F#4"}},
};

}  // namespace

TEST(ArpBuildSequence, MatchesReferenceCases)
{
    // Each reference case sets the visible key range, chord octave, octave count and pattern, then
    // compares the built sequence with the recorded one, or with ENHARMONIC_KEYS for the ids
    // listed there.
    for (const auto& c : arp_test::reference()["piano_sequence_cases"]) {
        const std::string id = c["id"];
        PianoWidget panel(c["start_octave"], c["num_octaves"]);
        panel.chord_oct_spin->setValue(c["chord_octave"]);
        panel._set_param("arp_octaves", c["octaves"].get<int>());
        panel._set_param("arp_pattern", c["pattern"].get<std::string>());
        Names want = arp_test::strings(c["sequence"]);
        // The override replaces the whole expected list, not single names.
        if (const auto it = ENHARMONIC_KEYS.find(id); it != ENHARMONIC_KEYS.end())
            want = it->second;
        EXPECT_EQ(panel._build_arp_sequence(arp_test::strings(c["base_notes"])), want) << id;
    }
}

TEST(ArpBuildSequence, EdgeCases)
{
    struct Case {
        const char* what;
        int start_octave;
        int num_octaves;
        int chord_octave;
        int octaves;
        const char* pattern;
        Names base;
        Names want;
    };
    // The expected lists show the chord being fitted into the chord octave first: C5 lands on C4,
    // so each octave holds C4 twice. With start octave 3 and two octaves shown, keys end at octave
    // 4, so a four-octave request keeps only the first octave.
    const Case cases[] = {
        {"C4 and C5 in one chord sound C4 twice per octave",
         3,
         4,
         4,
         2,
         "Up",
         {"C4", "E4", "G4", "C5"},
         {"C4", "C4", "E4", "G4", "C5", "C5", "E5", "G5"}},
        {"range past the visible keys", 3, 2, 4, 4, "Up", {"C4", "E4", "G4"}, {"C4", "E4", "G4"}},
        {"two-note UpDown alternates", 3, 4, 4, 1, "UpDown", {"G4", "C4"}, {"C4", "G4"}},
        {"UpDown over two octaves",
         3,
         4,
         4,
         2,
         "UpDown",
         {"C4", "E4"},
         {"C4", "E4", "C5", "E5", "C5", "E4"}},
        {"unreadable names are dropped", 3, 4, 4, 1, "Up", {"H4", "E4", "??"}, {"E4"}},
        {"nothing readable gives nothing", 3, 4, 4, 3, "Up", {"H4", "x"}, {}},
        {"no notes", 3, 4, 4, 2, "Up", {}, {}},
    };
    // A fresh panel per case keeps one case's settings from leaking into the next.
    for (const Case& c : cases) {
        PianoWidget panel(c.start_octave, c.num_octaves);
        panel.chord_oct_spin->setValue(c.chord_octave);
        panel._set_param("arp_octaves", c.octaves);
        panel._set_param("arp_pattern", std::string(c.pattern));
        EXPECT_EQ(panel._build_arp_sequence(c.base), c.want) << c.what;
    }
}

TEST(ArpBuildSequence, WithoutTheoryNothingFits)
{
    tonvale::ScopedFlag no_theory(tonvale::HAS_THEORY, false);
    PianoWidget panel(3, 4);
    // With HAS_THEORY off, even readable names build nothing.
    EXPECT_TRUE(panel._build_arp_sequence({"C4", "E4"}).empty());
}

TEST(ArpStart, MessagesWhenThereIsNothingToPlay)
{
    tonvale::ScopedRecordingDialogs dialogs;
    PianoWidget panel(3, 4);
    // With nothing selected in the clip list, the "No notes" dialog is expected; a selected clip
    // whose only name is unreadable gets the "Arp" dialog instead, and playback stays off.
    panel._start_arp_from_selection();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, RecordingDialogs::Kind::Information);
    EXPECT_EQ(dialogs->shown[0].title, "No notes");
    EXPECT_EQ(dialogs->shown[0].text, NO_NOTES);

    arp_test::select_clip(panel, {"H4"});
    panel._start_arp_from_selection();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].kind, RecordingDialogs::Kind::Information);
    EXPECT_EQ(dialogs->shown[1].title, "Arp");
    EXPECT_EQ(dialogs->shown[1].text, NO_SEQUENCE);
    EXPECT_FALSE(panel._arp_running());
}

TEST(ArpStart, WithoutTheoryReportsNoNotes)
{
    tonvale::ScopedRecordingDialogs dialogs;
    tonvale::ScopedFlag no_theory(tonvale::HAS_THEORY, false);
    PianoWidget panel(3, 4);
    // An empty clip selected with theory off still reports "No notes" rather than the sequence
    // message.
    arp_test::select_clip(panel, {});
    panel._start_arp_from_selection();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "No notes");
}

TEST(ArpStart, FailedRestartKeepsTheRunningArpeggio)
{
    tonvale::ScopedRecordingDialogs dialogs;
    PianoWidget panel(3, 4);
    ASSERT_TRUE(panel.start_arp({"C4", "E4", "G4"}));
    // A failed start_arp returns false and leaves the earlier sequence, running state and timer as
    // they were.
    EXPECT_FALSE(panel.start_arp({"H4"}));
    EXPECT_TRUE(panel._arp_running());
    EXPECT_TRUE(panel._arp_timer()->isActive());
    EXPECT_EQ(panel._arp_seq(), (Names{"C4", "E4", "G4"}));
    panel.stop_arp();
}

TEST(ArpStart, FirstNoteComesOneStepLater)
{
    PianoWidget panel(3, 4);
    auto& engine = recorder(*panel.engine);
    // Starting plays nothing at once: a single-shot precise timer is armed for one step. 250 ms is
    // half a quarter at the 120 BPM that ArpTempo's 500 ms quarter implies.
    ASSERT_TRUE(panel.start_arp({"C4", "E4", "G4"}));
    EXPECT_TRUE(panel._arp_running());
    EXPECT_EQ(panel._arp_index(), 0);
    EXPECT_TRUE(panel._arp_timer()->isActive());
    EXPECT_TRUE(panel._arp_timer()->isSingleShot());
    EXPECT_EQ(panel._arp_timer()->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(panel._arp_timer()->interval(), 250);
    EXPECT_TRUE(engine.plays.empty());
    panel.stop_arp();
}

TEST(ArpRun, PlaysTheSequenceInOrderUntilStopped)
{
    PianoWidget panel(3, 4);
    auto& engine = recorder(*panel.engine);
    engine.plays.clear();
    panel.bpm_spin->setValue(300);
    panel._set_param("arp_subdiv", std::string("1/32"));  // 25 ms steps
    panel._set_param("arp_pattern", std::string("UpDown"));
    ASSERT_TRUE(panel.start_arp({"G4", "C4", "E4"}));
    QTest::qWait(400);
    panel.stop_arp();
    const std::size_t played = engine.plays.size();
    // 400 ms holds about sixteen 25 ms steps; asking for only six leaves room for a slow event
    // loop.
    ASSERT_GE(played, 6u);
    // UpDown over C4 E4 G4 climbs and comes back without repeating the ends, so the cycle is four
    // notes long.
    const Names cycle{"C4", "E4", "G4", "E4"};
    for (std::size_t i = 0; i < played; ++i) {
        EXPECT_EQ(engine.plays[i].key_name, cycle[i % cycle.size()]) << i;
        ASSERT_TRUE(engine.plays[i].length_ms.has_value());
        // 17.5 ms is the 25 ms step at the default 70 % gate, the same share ArpTick shows as 175
        // of 250.
        EXPECT_DOUBLE_EQ(*engine.plays[i].length_ms, 17.5);
        EXPECT_EQ(engine.plays[i].params, panel.params);
    }
    // The index counts every step played, not a position within the cycle.
    EXPECT_EQ(panel._arp_index(), static_cast<int>(played));
    // 100 ms after stop_arp, four steps' worth, no further note may arrive.
    QTest::qWait(100);
    EXPECT_EQ(engine.plays.size(), played);
    EXPECT_FALSE(panel._arp_timer()->isActive());
}

TEST(ArpRun, RestartBeginsAgainWithTheNewChord)
{
    PianoWidget panel(3, 4);
    auto& engine = recorder(*panel.engine);
    panel.bpm_spin->setValue(300);
    panel._set_param("arp_subdiv", std::string("1/32"));
    ASSERT_TRUE(panel.start_arp({"C4", "E4", "G4"}));
    QTest::qWait(120);
    // Restarting while running resets the index to 0. Plays are cleared afterwards so that only
    // the new chord is checked, and it comes out sorted upward as D4 then A4.
    ASSERT_TRUE(panel.start_arp({"A4", "D4"}));
    EXPECT_EQ(panel._arp_index(), 0);
    engine.plays.clear();
    QTest::qWait(120);
    panel.stop_arp();
    ASSERT_GE(engine.plays.size(), 2u);
    EXPECT_EQ(engine.plays[0].key_name, "D4");
    EXPECT_EQ(engine.plays[1].key_name, "A4");
}

TEST(ArpTick, StepsHighlightPlayAndReadGateAndSwingEachTime)
{
    PianoWidget panel(3, 4);
    auto& engine = recorder(*panel.engine);
    engine.plays.clear();
    ASSERT_TRUE(panel.start_arp({"C4", "E4", "G4"}));
    // Swing is set after start; the expected gaps show it is read at each step: 250 ms after step
    // 0, then 312.5 ms (250 × 1.25 at swing 50) after step 1.
    panel._set_param("arp_swing", 50);
    const double d0 = panel.arpeggiator()->next_deadline_ms();
    panel._arp_tick();
    const double d1 = panel.arpeggiator()->next_deadline_ms();
    // Moving the gate slider while running leaves the step in progress alone.
    panel._set_param("arp_gate", 100);
    EXPECT_DOUBLE_EQ(panel.arpeggiator()->next_deadline_ms(), d1);
    panel._arp_tick();
    const double d2 = panel.arpeggiator()->next_deadline_ms();
    panel.stop_arp();

    EXPECT_DOUBLE_EQ(d1 - d0, 250.0);
    EXPECT_DOUBLE_EQ(d2 - d1, 312.5);
    ASSERT_EQ(engine.plays.size(), 2u);
    EXPECT_EQ(engine.plays[0].key_name, "C4");
    // 175 ms is the 70 % gate of the 250 ms step; the second note picks up gate 100 and lasts the
    // full 250 ms.
    EXPECT_DOUBLE_EQ(*engine.plays[0].length_ms, 175.0);
    EXPECT_EQ(engine.plays[1].key_name, "E4");
    EXPECT_DOUBLE_EQ(*engine.plays[1].length_ms, 250.0);
    // E4, the note just played, still has a changed style, while G4, not reached yet, shows its
    // base style.
    EXPECT_NE(panel.key_map().at("E4")->styleSheet(), panel.key_map().at("E4")->_base_style);
    EXPECT_EQ(panel.key_map().at("G4")->styleSheet(), panel.key_map().at("G4")->_base_style);
    EXPECT_EQ(panel._arp_index(), 2);
}

TEST(ArpTick, NameThatIsNoLongerAKeyStillSounds)
{
    PianoWidget panel(3, 4);
    auto& engine = recorder(*panel.engine);
    engine.plays.clear();
    panel.chord_oct_spin->setValue(6);
    ASSERT_TRUE(panel.start_arp({"C6"}));
    // The sequence is fixed at start: shrinking the keyboard to octave 2 removes the C6 key, yet
    // the tick still sends C6 to the engine.
    panel.start_oct_spin->setValue(2);
    panel.num_oct_spin->setValue(1);
    ASSERT_EQ(panel.key_map().count("C6"), 0u);
    panel._arp_tick();
    panel.stop_arp();
    ASSERT_EQ(engine.plays.size(), 1u);
    EXPECT_EQ(engine.plays[0].key_name, "C6");
}

TEST(ArpTempo, BpmAndSubdivisionChangesApplyAtOnce)
{
    PianoWidget panel(3, 4);
    ASSERT_TRUE(panel.start_arp({"C4", "E4"}));
    // A new subdivision while running rearms the timer at once: 1/4 at 120 BPM is 500 ms, and 240
    // BPM halves it to 250.
    panel._set_param("arp_subdiv", std::string("1/4"));
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 500.0);
    EXPECT_TRUE(panel._arp_timer()->isActive());
    EXPECT_EQ(panel._arp_timer()->interval(), 500);
    panel.bpm_spin->setValue(240);
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 250.0);
    EXPECT_EQ(panel._arp_timer()->interval(), 250);
    panel.stop_arp();

    // Stopped: the step follows, the timer stays off.
    panel.bpm_spin->setValue(60);
    // 60 BPM gives 60000 / 60 = 1000 ms per quarter.
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 1000.0);
    EXPECT_FALSE(panel._arp_timer()->isActive());
}

TEST(ArpTempo, ArpOnDoesNotStartOrStop)
{
    PianoWidget panel(3, 4);
    // arp_on alone neither starts nor stops playback; only start_arp and stop_arp do.
    panel._set_param("arp_on", true);
    EXPECT_FALSE(panel._arp_running());
    ASSERT_TRUE(panel.start_arp({"C4"}));
    panel._set_param("arp_on", false);
    EXPECT_TRUE(panel._arp_running());
    panel.stop_arp();
}
