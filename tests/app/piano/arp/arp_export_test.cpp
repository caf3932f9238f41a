/*
 * Exports the panel's arpeggio to a MIDI file through recording dialogs, reads the file back as a
 * NoteStream and checks tempo, meter, note grid, lengths and pitches, plus the dialog shown for no
 * notes, an unbuildable sequence, missing theory, cancel and a failed write. Each test gets its
 * own temporary folder, dialog recorder and panel.
 */
#include "arp_test_support.h"

#include "app/common/availability.h"
#include "core/midi/midi_file.h"
#include "core/music/note_stream.h"
#include "tests/support/recording_dialogs.h"

#include <QDir>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using piano::PianoWidget;
using tonvale::RecordingDialogs;
using Names = std::vector<std::string>;

namespace {

// One note read back: offset and length in the stream's units, where an eighth is 0.5, and its
// MIDI number.
struct ReadNote {
    double offset;
    double length;
    int midi;
};

std::vector<ReadNote> notes_of(const theory::NoteStream& stream)
{
    std::vector<ReadNote> out;
    // Every event must be a single note; a chord fails the test.
    stream.visit_notes_and_chords(
        [&](double offset, const theory::Note& n) {
            out.push_back({offset, n.duration, n.pitch.midi()});
        },
        [&](double, const theory::Chord&) { ADD_FAILURE() << "the arpeggio holds a chord"; });
    return out;
}

// One tick at 480 per quarter note.
constexpr double TICK = 1.0 / 480.0;

class ArpExport : public ::testing::Test {
protected:
    // A file inside the fixture's temporary folder.
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    theory::NoteStream read_back(const QString& file) const
    {
        // encodeName gives the path in the local file-system encoding.
        return theory::read_midi_file(QFile::encodeName(file).toStdString());
    }

    QTemporaryDir dir;
    // Records every dialog the panel shows; save dialogs answer from file_replies.
    tonvale::ScopedRecordingDialogs dialogs;
    PianoWidget panel{3, 4};
};

}  // namespace

TEST_F(ArpExport, EighthsAtGate70HoldTempoMeterAndGrid)
{
    // Two octaves of C4 E4 G4 give 60 64 67 and then the same an octave up, 72 76 79.
    arp_test::select_clip(panel, {"C4", "E4", "G4"});
    panel._set_param("arp_octaves", 2);
    panel._set_param("arp_swing", 60);  // the export has no swing
    // The save dialog answers with this path.
    dialogs->file_replies = {path("arp.mid")};
    panel._save_arp_as_midi();

    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].kind, RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(dialogs->shown[0].title, "Save Arp as MIDI");
    EXPECT_EQ(dialogs->shown[1].kind, RecordingDialogs::Kind::Information);
    EXPECT_EQ(dialogs->shown[1].title, "Saved");
    EXPECT_EQ(dialogs->shown[1].text, "Arp MIDI saved to:\n" + path("arp.mid"));

    const theory::NoteStream stream = read_back(path("arp.mid"));
    ASSERT_TRUE(stream.tempo().has_value());
    EXPECT_NEAR(*stream.tempo(), 120.0, 1e-6);
    ASSERT_TRUE(stream.time_signature().has_value());
    EXPECT_EQ(stream.time_signature()->text(), "4/4");
    const std::vector<ReadNote> notes = notes_of(stream);
    const std::vector<int> want_midi{60, 64, 67, 72, 76, 79};
    ASSERT_EQ(notes.size(), want_midi.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Eighths 0.5 apart, each held 0.35, i.e. 70 % of the step, within half a tick.
        EXPECT_NEAR(notes[i].offset, 0.5 * static_cast<double>(i), 1e-9) << i;
        EXPECT_NEAR(notes[i].length, 0.35, TICK / 2) << i;
        EXPECT_EQ(notes[i].midi, want_midi[i]) << i;
    }
}

TEST_F(ArpExport, MatchesReferenceCases)
{
    // The reference gives the grid for a played sequence; the clip's notes are all fitted into
    // one octave, so the pitches written are those of the panel's own sequence.
    for (const auto& c : arp_test::reference()["piano_export_cases"]) {
        const std::string id = c["id"];
        PianoWidget p(3, 4);
        // The pattern is fixed to As-Listed; bpm, subdivision and gate come from the case.
        p._set_param("arp_pattern", std::string("As-Listed"));
        p.bpm_spin->setValue(c["bpm"]);
        p._set_param("arp_subdiv", c["subdivision"].get<std::string>());
        p._set_param("arp_gate", c["gate"].get<int>());
        const Names clip = arp_test::strings(c["sequence"]);
        arp_test::select_clip(p, clip);
        const QString file = path((id + ".mid").c_str());
        dialogs->file_replies = {file};
        p._save_arp_as_midi();

        const theory::NoteStream stream = read_back(file);
        ASSERT_TRUE(stream.tempo() && stream.time_signature()) << id;
        EXPECT_NEAR(*stream.tempo(), c["tempo_mark"].get<double>(), 1e-3) << id;
        EXPECT_EQ(stream.time_signature()->text(), c["time_signature"].get<std::string>()) << id;
        // The pitches to expect come from the panel's own sequence for the clip, not from the
        // reference.
        const Names played = p._build_arp_sequence(clip);
        const std::vector<ReadNote> notes = notes_of(stream);
        const auto& expected = c["notes"];
        ASSERT_EQ(notes.size(), expected.size()) << id;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // Each expected note is [offset, length], matched within half a tick.
            EXPECT_NEAR(notes[i].offset, expected[i][0].get<double>(), TICK / 2) << id << " " << i;
            EXPECT_NEAR(notes[i].length, expected[i][1].get<double>(), TICK / 2) << id << " " << i;
            EXPECT_EQ(notes[i].midi, theory::parse_pitch(played[i]).midi()) << id << " " << i;
        }
    }
}

TEST_F(ArpExport, MessagesWhenThereIsNothingToWrite)
{
    // The first call has no clip and gives "No notes"; the second has a clip whose names build no
    // sequence; neither reaches the save dialog.
    panel._save_arp_as_midi();
    arp_test::select_clip(panel, {"H4", "??"});
    panel._save_arp_as_midi();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].kind, RecordingDialogs::Kind::Information);
    EXPECT_EQ(dialogs->shown[0].title, "No notes");
    EXPECT_EQ(dialogs->shown[0].text, "Select a MIDI chord (or type a chord name) first.");
    EXPECT_EQ(dialogs->shown[1].kind, RecordingDialogs::Kind::Information);
    EXPECT_EQ(dialogs->shown[1].title, "Arp");
    EXPECT_EQ(dialogs->shown[1].text, "Could not build arpeggio sequence from the chosen chord.");
}

TEST_F(ArpExport, WithoutTheoryWarnsBeforeAnythingElse)
{
    // HAS_THEORY is false only while no_theory lives.
    tonvale::ScopedFlag no_theory(tonvale::HAS_THEORY, false);
    panel._save_arp_as_midi();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, RecordingDialogs::Kind::Warning);
    EXPECT_TRUE(dialogs->shown[0].title.contains("Missing"));
    EXPECT_TRUE(dialogs->shown[0].text.contains("needed to export MIDI"));
}

TEST_F(ArpExport, CancelWritesNothingAndSaysNothing)
{
    arp_test::select_clip(panel, {"C4", "E4"});
    // file_replies is empty, so the save dialog is cancelled: no file and no further message.
    panel._save_arp_as_midi();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, RecordingDialogs::Kind::SaveFile);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(ArpExport, UnwritablePlaceIsReportedAndTheArpeggioKeepsRunning)
{
    arp_test::select_clip(panel, {"C4", "E4"});
    ASSERT_TRUE(panel.start_arp({"C4", "E4"}));
    // The folder does not exist, so the write fails.
    dialogs->file_replies = {path("no-such-folder/arp.mid")};
    panel._save_arp_as_midi();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].kind, RecordingDialogs::Kind::Critical);
    EXPECT_EQ(dialogs->shown[1].title, "Save Error");
    EXPECT_TRUE(dialogs->shown[1].text.startsWith("Could not save arp:\n"));
    // The message carries a reason after its fixed first line.
    EXPECT_GT(dialogs->shown[1].text.size(), QString("Could not save arp:\n").size());
    // The failed export leaves the running arpeggio alone.
    EXPECT_TRUE(panel._arp_running());
    panel.stop_arp();
}

TEST_F(ArpExport, RandomExportsCanDiffer)
{
    // Seven distinct notes have 5040 orders, so six random exports all alike is unlikely.
    arp_test::select_clip(panel, {"C4", "D4", "E4", "F4", "G4", "A4", "B4"});
    panel._set_param("arp_pattern", std::string("Random"));
    std::set<std::vector<int>> orders;
    for (int i = 0; i < 6; ++i) {
        const QString file = path(("r" + std::to_string(i) + ".mid").c_str());
        dialogs->file_replies = {file};
        panel._save_arp_as_midi();
        std::vector<int> order;
        for (const ReadNote& n : notes_of(read_back(file)))
            order.push_back(n.midi);
        ASSERT_EQ(order.size(), 7u);
        orders.insert(order);
    }
    // Passing needs only two of the six orders to differ.
    EXPECT_GT(orders.size(), 1u);
}
