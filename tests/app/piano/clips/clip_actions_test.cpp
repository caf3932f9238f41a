/*
 * Exercises PianoWidget's four clip buttons: play MIDI through the system player, play chord on
 * the piano keys, copy the chord name, and save the selected clip as a file. Dialogs, the system
 * URL opener and the sound engine are observed through recorders. The ClipActions fixture builds
 * its members in order: a temporary folder, the recording dialogs, the URL catcher and then the
 * widget, whose engine is reached through piano_test::recorder. Clips enter the list the way a
 * user's drop does, as chord text or as a .mid path, and add_clip makes the new row current. Tests
 * then compare the dialogs shown, the files written, the bytes copied to a save target and the
 * notes sent to the engine.
 */
#include "clips_test_support.h"
#include "tests/support/fake_engine.h"

#include "app/piano/piano_key.h"

#include "app/common/availability.h"
#include "app/common/temp_dir.h"
#include "tests/support/recording_dialogs.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Kind = tonvale::RecordingDialogs::Kind;
using clips_test::clip_at;
using piano::MidiClipItem;

// Reads a MIDI file back and flattens it into pitch names in stream order, listing each chord's
// pitches in place, so file contents can be compared as plain name lists.
std::vector<std::string> notes_in_file(const QString& path)
{
    std::vector<std::string> names;
    theory::read_midi_file(QFile::encodeName(path).toStdString())
        .visit_notes_and_chords(
            [&](double, const theory::Note& n) { names.push_back(n.pitch.name_with_octave()); },
            [&](double, const theory::Chord& c) {
                for (const theory::Pitch& p : c.pitches)
                    names.push_back(p.name_with_octave());
            });
    return names;
}

class ClipActions : public ::testing::Test {
protected:
    clips_test::ScopedTempFolder temp;
    tonvale::ScopedRecordingDialogs dialogs;
    clips_test::UrlCatcher system_player;
    // Declared after the folder, the dialogs and the URL catcher, so it is constructed after them
    // and, by member order, destroyed before them.
    piano::PianoWidget panel{3, 4};
    // Refers into the widget's own engine and is valid only while panel lives.
    piano_test::RecordingEngine& engine = piano_test::recorder(*panel.engine);

    MidiClipItem* add_clip(QMimeData& mime)
    {
        clips_test::drop(*panel.midi_list, mime);
        // Drops append rows, so the new clip is the last one. Making it current matters because
        // the action buttons act on the current row.
        const int row = panel.midi_list->count() - 1;
        panel.midi_list->setCurrentRow(row);
        return clip_at(panel, row);
    }
    MidiClipItem* add_text_clip(const QString& text)
    {
        return add_clip(*clips_test::text_drag(text));
    }
    MidiClipItem* add_file_clip(const QString& path)
    {
        return add_clip(*clips_test::file_drag({path}));
    }
    // Writes the notes as one onset at offset 0 and returns the path. Writing the same name again
    // overwrites that file, which the playback test relies on.
    QString write_notes(const QString& name, std::initializer_list<const char*> notes)
    {
        theory::NoteStream stream;
        clips_test::add_notes_at(stream, 0.0, notes);
        const QString path = temp.file(name);
        clips_test::write_midi(path, stream);
        return path;
    }
    void expect_only(Kind kind, const QString& title, const QString& text)
    {
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, kind);
        EXPECT_EQ(dialogs->shown[0].title, title);
        EXPECT_EQ(dialogs->shown[0].text, text);
    }
    QString private_temp(const QString& name) const
    {
        // Builds a path in the per-user folder tonvale-<uid> under the temp folder. For example,
        // with uid 1000 the call private_temp("Dm.mid") gives <temp>/tonvale-1000/Dm.mid.
        return QDir(temp.path()).filePath(QStringLiteral("tonvale-%1/").arg(::getuid()) + name);
    }
};

TEST_F(ClipActions, EveryButtonWithoutACurrentClip)
{
    struct Row {
        QPushButton* button;
        QString title;
        QString text;
    };
    // With no current clip, each button must show exactly one information box. The chord button's
    // wording differs because it reports missing notes rather than a missing selection.
    const std::vector<Row> rows = {
        {panel.play_midi_btn, "No Selection", "Select a MIDI item first."},
        {panel.play_chord_btn, "No notes found", "Could not determine chord notes for playback."},
        {panel.copy_chord_btn, "No Chord Name", "Select an item with a chord name."},
        {panel.save_selected_btn, "No Selection", "Select a MIDI item first."},
    };
    for (const Row& row : rows) {
        dialogs->shown.clear();
        row.button->click();
        expect_only(Kind::Information, row.title, row.text);
    }
    EXPECT_TRUE(engine.plays.empty());
}

TEST_F(ClipActions, PlayMidiOnAChordTextClip)
{
    add_text_clip(QStringLiteral("Dm"));
    panel.play_midi_btn->click();
    expect_only(Kind::Information, "No MIDI File",
                "This item only contains a chord name. Use 'Play Chord (Piano)'.");
    EXPECT_TRUE(system_player.opened.isEmpty());
}

TEST_F(ClipActions, PlayMidiWithoutTheFacilityWarns)
{
    add_file_clip(write_notes(QStringLiteral("c.mid"), {"C4", "E4", "G4"}));
    // The flag is cleared only for this scope, and the slot is then called directly instead of
    // through the button.
    tonvale::ScopedFlag no_theory(tonvale::HAS_THEORY, false);
    panel._play_selected_midi();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Warning);
    EXPECT_TRUE(dialogs->shown[0].title.contains("Music Theory"));
    EXPECT_TRUE(dialogs->shown[0].text.contains("not installed"));
    EXPECT_TRUE(dialogs->shown[0].text.contains("preview MIDI"));
    EXPECT_TRUE(system_player.opened.isEmpty());
}

TEST_F(ClipActions, PlayMidiHandsTheFilesCurrentContentToTheSystemPlayer)
{
    const QString path = write_notes(QStringLiteral("c.mid"), {"C4", "E4", "G4"});
    MidiClipItem* clip = add_file_clip(path);
    // The clip refers to its file by path: content written after the drop is what plays.
    write_notes(QStringLiteral("c.mid"), {"D4", "F#4", "A4"});
    panel.play_midi_btn->click();

    EXPECT_TRUE(dialogs->shown.empty());
    ASSERT_EQ(system_player.opened.size(), 1);
    const QString played = system_player.opened[0].toLocalFile();
    // The played file must be a copy in the private temp folder. Only the folder is compared,
    // because the test does not fix the copy's name.
    EXPECT_EQ(QFileInfo(played).absolutePath(), QFileInfo(private_temp("x")).absolutePath());
    EXPECT_EQ(notes_in_file(played), (std::vector<std::string>{"D4", "F#4", "A4"}));
    // The label still names C, the chord read at drop time, even though the file now holds D F# A.
    EXPECT_EQ(clip->text(), QStringLiteral("c.mid \u2014 C"));
}

TEST_F(ClipActions, PlayMidiOfAnUnreadableFileReportsTheError)
{
    const QString path = write_notes(QStringLiteral("c.mid"), {"C4"});
    add_file_clip(path);
    // The file is overwritten after the drop, so only playback meets the broken content.
    clips_test::write_bytes(path, "not a MIDI file");
    panel.play_midi_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Critical);
    EXPECT_EQ(dialogs->shown[0].title, "MIDI Error");
    EXPECT_TRUE(dialogs->shown[0].text.startsWith("Failed to play MIDI:\n"));
    // The message must carry error detail beyond its fixed prefix.
    EXPECT_GT(dialogs->shown[0].text.size(), QString("Failed to play MIDI:\n").size());
    EXPECT_TRUE(system_player.opened.isEmpty());
}

TEST_F(ClipActions, PlayChordFitsTheNotesIntoTheChordOctaveAndFlashesEachKey)
{
    panel.chord_oct_spin->setValue(2);
    MidiClipItem* clip = add_text_clip(QStringLiteral("Dm"));
    // At chord octave 2, the typed Dm is stored as D2 F2 A2. Later changes to the octave leave
    // this stored list as it is.
    ASSERT_EQ(clip->pitch_names, (std::vector<std::string>{"D2", "F2", "A2"}));

    struct Row {
        int chord_octave;
        std::vector<std::string> played;
    };
    // Playback moves the stored notes into the current chord octave, but only within the keys that
    // exist. Octave 5 plays as asked, 8 is pulled down to D6 and 0 is pulled up to D3.
    for (const Row& row :
         {Row{5, {"D5", "F5", "A5"}}, Row{8, {"D6", "F6", "A6"}}, Row{0, {"D3", "F3", "A3"}}}) {
        engine.plays.clear();
        panel.chord_oct_spin->setValue(row.chord_octave);
        panel.play_chord_btn->click();
        EXPECT_EQ(engine.played_names(), row.played) << row.chord_octave;
        // Each call must carry no explicit length and the widget's current params. Its key must
        // show the white-key flash style right after the click.
        for (const piano_test::PlayCall& call : engine.plays) {
            EXPECT_EQ(call.length_ms, std::nullopt);
            EXPECT_EQ(call.params, panel.params);
            EXPECT_EQ(panel.key_map().at(call.key_name)->styleSheet(),
                      QString::fromLatin1(piano::WHITE_KEY_FLASH_STYLE));
        }
    }
    EXPECT_TRUE(dialogs->shown.empty());
    piano::PianoKey* key = panel.key_map().at("D5");
    // The flash must return to the key's base style within three seconds.
    EXPECT_TRUE(QTest::qWaitFor([key] { return key->styleSheet() == key->_base_style; }, 3000));
}

TEST_F(ClipActions, ClipWithoutNotesIsPlayedFromItsFileName)
{
    theory::NoteStream rests;
    rests.append(theory::Rest{4.0});
    const QString path = temp.file(QStringLiteral("Am7.mid"));
    clips_test::write_midi(path, rests);
    MidiClipItem* clip = add_file_clip(path);
    ASSERT_EQ(clip->text(), "Am7.mid");
    ASSERT_TRUE(clip->pitch_names.empty());

    panel.chord_oct_spin->setValue(3);
    // A file holding only rests has no notes, so the notes come from its base name Am7 in the
    // chord octave.
    EXPECT_EQ(panel._get_notes_from_selection(), panel._derive_pitches_from_chord_name("Am7", 3));
    ASSERT_FALSE(panel._get_notes_from_selection().empty());
    panel.play_chord_btn->click();
    // Am7 in octave 3 plays A3 C3 E3 G3: every pitch class goes into the same octave instead of
    // being stacked upward.
    EXPECT_EQ(engine.played_names(), (std::vector<std::string>{"A3", "C3", "E3", "G3"}));

    tonvale::ScopedFlag no_theory(tonvale::HAS_THEORY, false);
    // Without the facility, the fallback to the file name yields no notes.
    EXPECT_TRUE(panel._get_notes_from_selection().empty());
}

TEST_F(ClipActions, PlayChordOfTextNamingNoChord)
{
    add_text_clip(QStringLiteral("hello"));
    panel.play_chord_btn->click();
    expect_only(Kind::Information, "No notes found",
                "Could not determine chord notes for playback.");
    EXPECT_TRUE(engine.plays.empty());
}

TEST_F(ClipActions, CopyChordName)
{
    // Seeds the clipboard, so the test can show that a failed copy leaves it untouched.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    add_text_clip(QStringLiteral("hello"));
    panel.copy_chord_btn->click();
    expect_only(Kind::Information, "No Chord Name", "Select an item with a chord name.");
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "before");

    dialogs->shown.clear();
    add_text_clip(QStringLiteral(" Dm "));
    panel.copy_chord_btn->click();
    // Surrounding spaces are trimmed from both the message and the clipboard text.
    expect_only(Kind::Information, "Copied", "Copied chord name: Dm");
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "Dm");
}

TEST_F(ClipActions, NothingToSaveForTextWithoutAChordOrWithoutTheFacility)
{
    add_text_clip(QStringLiteral("hello"));
    panel.save_selected_btn->click();
    expect_only(Kind::Information, "Nothing to save", "This item has no MIDI file.");

    dialogs->shown.clear();
    MidiClipItem* dm = add_text_clip(QStringLiteral("Dm"));
    // A valid chord behaves like text that names no chord when the facility is off: no file path
    // is set and no chord file is written.
    tonvale::ScopedFlag no_theory(tonvale::HAS_THEORY, false);
    panel.save_selected_btn->click();
    expect_only(Kind::Information, "Nothing to save", "This item has no MIDI file.");
    EXPECT_TRUE(dm->file_path.isEmpty());
    EXPECT_FALSE(QFile::exists(private_temp("Dm.mid")));
}

TEST_F(ClipActions, SaveChordClipWritesItsChordFileThenCopiesIt)
{
    MidiClipItem* clip = add_text_clip(QStringLiteral("Dm"));
    const QString tooltip = clip->toolTip();
    const QString target = temp.file(QStringLiteral("mine.mid"));
    // Queues the path that the save dialog will answer with.
    dialogs->file_replies.push_back(target);
    panel.save_selected_btn->click();

    const QString chord_file = private_temp("Dm.mid");
    // Saving a chord clip first writes Dm.mid into the private folder and points the clip at it,
    // while the tooltip stays the same.
    EXPECT_EQ(clip->file_path, chord_file);
    EXPECT_EQ(clip->toolTip(), tooltip);
    ASSERT_TRUE(QFile::exists(chord_file));
    const theory::NoteStream written =
        theory::read_midi_file(QFile::encodeName(chord_file).toStdString());
    EXPECT_EQ(notes_in_file(chord_file), (std::vector<std::string>{"D4", "F4", "A4"}));
    // Every element written for the chord starts at offset 0 and lasts 4.
    for (const theory::TimedElement& te : written.elements()) {
        EXPECT_DOUBLE_EQ(te.offset, 0.0);
        EXPECT_DOUBLE_EQ(theory::duration_of(te.element), 4.0);
    }
    // The target must be a byte-for-byte copy of the chord file.
    EXPECT_EQ(clips_test::read_bytes(target), clips_test::read_bytes(chord_file));

    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::SaveFile);
    EXPECT_EQ(dialogs->shown[0].title, "Save MIDI As");
    EXPECT_EQ(dialogs->shown[1].kind, Kind::Information);
    EXPECT_EQ(dialogs->shown[1].title, "Saved");
    EXPECT_EQ(dialogs->shown[1].text, "Saved to:\n" + target);

    // From now on the clip is a file clip.
    dialogs->shown.clear();
    panel.play_midi_btn->click();
    EXPECT_TRUE(dialogs->shown.empty());
    ASSERT_EQ(system_player.opened.size(), 1);
    EXPECT_EQ(notes_in_file(system_player.opened[0].toLocalFile()),
              (std::vector<std::string>{"D4", "F4", "A4"}));
}

// Records where the save dialog would open, and answers Cancel.
class ProposedNameSpy final : public tonvale::Dialogs {
public:
    QString proposed;
    QString filter;
    void information(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void critical(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    QString open_file(QWidget*, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString save_file(QWidget*, const QString&, const QString& dir, const QString& f) override
    {
        // The dir argument holds the proposed file name, as the later check for "C_E.mid" shows.
        proposed = dir;
        filter = f;
        return {};
    }
    std::optional<QString> text_input(QWidget*, const QString&, const QString&,
                                      const QString&) override
    {
        return std::nullopt;
    }
};

TEST_F(ClipActions, SlashChordIsSavedUnderASafeNameInThePrivateTempFolder)
{
    MidiClipItem* clip = add_text_clip(QStringLiteral("C/E"));
    ASSERT_EQ(clip->chord_name, "C/E");
    // install_dialogs takes ownership of spy. Reinstalling the previous dialogs destroys it, so
    // proposed and filter are copied out first.
    auto* spy = new ProposedNameSpy;
    auto previous = tonvale::install_dialogs(std::unique_ptr<tonvale::Dialogs>(spy));
    panel._save_selected_midi_as();
    const QString proposed = spy->proposed;
    const QString filter = spy->filter;
    tonvale::install_dialogs(std::move(previous));

    // The slash is not allowed in file names, so the chord file is named C_E.mid.
    EXPECT_EQ(clip->file_path, private_temp("C_E.mid"));
    EXPECT_TRUE(QFile::exists(private_temp("C_E.mid")));
    EXPECT_EQ(proposed, "C_E.mid");
    EXPECT_EQ(filter, "MIDI Files (*.mid)");
    // Lists only files, so the private subfolder is ignored. The folder must hold no files, which
    // shows that the cancelled dialog copied nothing.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
}

TEST_F(ClipActions, CancelCopiesNothingAndKeepsTheWrittenChordFile)
{
    MidiClipItem* clip = add_text_clip(QStringLiteral("Dm"));
    // No reply is queued, so the dialog is cancelled. The chord file written before the dialog
    // stays, and so does the clip's new path.
    panel.save_selected_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::SaveFile);
    EXPECT_EQ(clip->file_path, private_temp("Dm.mid"));
    EXPECT_TRUE(QFile::exists(clip->file_path));

    dialogs->shown.clear();
    const QString path = write_notes(QStringLiteral("c.mid"), {"C4"});
    add_file_clip(path);
    // Taken before the cancelled save of a file clip, so the check can show that the folder
    // listing did not change.
    const QStringList before = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    panel.save_selected_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::SaveFile);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST_F(ClipActions, SavingOntoTheClipsOwnFileLeavesItIntact)
{
    const QString path = write_notes(QStringLiteral("own.mid"), {"C4", "E4", "G4", "B4"});
    const QByteArray bytes = clips_test::read_bytes(path);
    add_file_clip(path);
    dialogs->file_replies.push_back(path);
    panel.save_selected_btn->click();
    // Choosing the clip's own file as target must leave its bytes the same and still report Saved.
    EXPECT_EQ(clips_test::read_bytes(path), bytes);
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].title, "Saved");
    EXPECT_EQ(dialogs->shown[1].text, "Saved to:\n" + path);
}

TEST_F(ClipActions, SaveReplacesAnExistingTargetByteForByte)
{
    const QString path = write_notes(QStringLiteral("src.mid"), {"C4", "E4", "G4"});
    const QString target = temp.file(QStringLiteral("old.mid"));
    // 5000 bytes, more than the source, so a copy that did not truncate the target would leave
    // trailing x bytes and fail the comparison.
    clips_test::write_bytes(target, QByteArray(5000, 'x'));
    add_file_clip(path);
    dialogs->file_replies.push_back(target);
    panel.save_selected_btn->click();
    EXPECT_EQ(clips_test::read_bytes(target), clips_test::read_bytes(path));
    EXPECT_EQ(dialogs->last()->title, "Saved");
}

TEST_F(ClipActions, CopyFailuresAreReported)
{
    struct Row {
        const char* what;
        std::function<QString(const QString& clip_file)> prepare;  // returns the target
    };
    const std::vector<Row> rows = {
        {"clip file gone",
         [this](const QString& clip_file) {
             QFile::remove(clip_file);
             return temp.file(QStringLiteral("target.mid"));
         }},
        {"target folder missing",
         [this](const QString&) { return temp.file(QStringLiteral("no/such/folder/t.mid")); }},
        // Reading a FIFO would wait for a writer for ever, with the window frozen.
        {"clip file replaced by a FIFO",
         [this](const QString& clip_file) {
             QFile::remove(clip_file);
             EXPECT_EQ(::mkfifo(QFile::encodeName(clip_file).constData(), 0600), 0);
             return temp.file(QStringLiteral("target.mid"));
         }},
    };
    for (const Row& row : rows) {
        dialogs->shown.clear();
        const QString path = write_notes(QStringLiteral("src.mid"), {"C4"});
        MidiClipItem* clip = add_file_clip(path);
        const QString target = row.prepare(path);
        dialogs->file_replies.push_back(target);
        panel.save_selected_btn->click();
        // For every failure, the save dialog is followed by one critical box, the target is not
        // created and the clip keeps its path.
        ASSERT_EQ(dialogs->shown.size(), 2u) << row.what;
        EXPECT_EQ(dialogs->shown[1].kind, Kind::Critical) << row.what;
        EXPECT_EQ(dialogs->shown[1].title, "Save Error") << row.what;
        EXPECT_TRUE(dialogs->shown[1].text.startsWith("Could not save file:\n")) << row.what;
        EXPECT_FALSE(QFile::exists(target)) << row.what;
        EXPECT_EQ(clip->file_path, path) << row.what;
        // Removed so that the next row's write_notes creates a fresh regular file named src.mid.
        QFile::remove(path);
    }
    // After the loop, shown holds the FIFO row's dialogs, and their message must end with the
    // reason.
    EXPECT_TRUE(dialogs->shown[1].text.endsWith("it is a FIFO, not a regular file"))
        << dialogs->shown[1].text.toStdString();
}

TEST_F(ClipActions, ChordFileThatCannotBeWrittenIsReportedAndTheClipStaysChordOnly)
{
    // A plain file where the private temp folder belongs makes that folder unusable.
    clips_test::write_bytes(
        QDir(temp.path()).filePath(QStringLiteral("tonvale-%1").arg(::getuid())), "in the way");
    MidiClipItem* clip = add_text_clip(QStringLiteral("Dm"));
    panel.save_selected_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Critical);
    EXPECT_EQ(dialogs->shown[0].title, "Save Error");
    EXPECT_TRUE(dialogs->shown[0].text.startsWith("Could not create MIDI from chord:\n"));
    // When writing the chord file fails, the clip keeps no path and only the error box appears,
    // with no save dialog.
    EXPECT_TRUE(clip->file_path.isEmpty());
}

}  // namespace
