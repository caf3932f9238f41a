/*
 * Drives a PianoWidget's MIDI clip list with synthetic drags and checks which clips each payload
 * produces. The ClipDrops fixture gives each test a fresh temp folder and panel, and write_c_major
 * writes a one-chord C major MIDI file there. The cases pin the precedence the list applies: files
 * ending in .mid, in any case, come first, then the chord-name MIME type, then plain text. A drop
 * that yields no clip is refused. They also pin each clip's text, tooltip, chord and pitch fields,
 * the fallback when parsing fails, and that external drops are taken as copies.
 */
#include "clips_test_support.h"

#include "app/common/availability.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using clips_test::clip_at;
using clips_test::drag_enter;
using clips_test::drop;
using clips_test::file_drag;
using clips_test::text_drag;
using piano::MidiClipItem;

// The separator the list puts between a clip's name and its chord or notes in the row text.
const QString DASH = QStringLiteral(" \u2014 ");

class ClipDrops : public ::testing::Test {
protected:
    // temp is constructed before panel and destroyed after it, so TMPDIR points at the fresh
    // folder for the panel's whole life.
    clips_test::ScopedTempFolder temp;
    piano::PianoWidget panel{3, 4};

    QString write_c_major(const QString& name)
    {
        theory::NoteStream stream;
        // All three notes share offset 0, so the file holds one triad, which is read back as chord
        // "C" with pitches C4 E4 G4.
        clips_test::add_notes_at(stream, 0.0, {"C4", "E4", "G4"});
        const QString path = temp.file(name);
        clips_test::write_midi(path, stream);
        return path;
    }
    int count() const { return panel.midi_list->count(); }
};

TEST_F(ClipDrops, ListReordersByInternalMoveAndShowsWhereADropLands)
{
    EXPECT_TRUE(panel.midi_list->acceptDrops());
    EXPECT_TRUE(panel.midi_list->showDropIndicator());
    EXPECT_EQ(panel.midi_list->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(panel.midi_list->minimumHeight(), 160);
}

TEST_F(ClipDrops, UpperCaseMidFileBecomesAClip)
{
    // The upper-case suffix is accepted, so the .mid check ignores case.
    const QString path = write_c_major(QStringLiteral("Song.MID"));
    auto mime = file_drag({path});
    EXPECT_TRUE(drag_enter(*panel.midi_list, *mime));
    EXPECT_TRUE(drop(*panel.midi_list, *mime));

    ASSERT_EQ(count(), 1);
    MidiClipItem* clip = clip_at(panel, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->text(), QStringLiteral("Song.MID") + DASH + "C");
    EXPECT_EQ(clip->file_path, path);
    EXPECT_EQ(clip->chord_name, "C");
    EXPECT_EQ(clip->pitch_names, (std::vector<std::string>{"C4", "E4", "G4"}));
    // The tooltip puts the path, the chord and the comma-separated pitch names on separate lines.
    EXPECT_EQ(clip->toolTip(), path + "\nChord: C\nNotes: C4, E4, G4");
}

TEST_F(ClipDrops, MidiExtensionIsRefused)
{
    // A .midi file is not taken as MIDI. With no text in the drag there is nothing else to accept,
    // so even the enter is refused.
    const QString path = write_c_major(QStringLiteral("song.midi"));
    auto mime = file_drag({path});
    EXPECT_FALSE(drag_enter(*panel.midi_list, *mime));
    EXPECT_FALSE(drop(*panel.midi_list, *mime));
    EXPECT_EQ(count(), 0);
}

TEST_F(ClipDrops, TwoFilesBecomeTwoClipsInUrlOrder)
{
    // b is written first and listed first. notes.txt between them is skipped, so the clips follow
    // URL order, not file-name order.
    const QString b = write_c_major(QStringLiteral("b.mid"));
    const QString a = write_c_major(QStringLiteral("a.mid"));
    const QString other = temp.file(QStringLiteral("notes.txt"));
    clips_test::write_bytes(other, "text");
    auto mime = file_drag({b, other, a});
    EXPECT_TRUE(drop(*panel.midi_list, *mime));
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(clip_at(panel, 0)->file_path, b);
    EXPECT_EQ(clip_at(panel, 1)->file_path, a);
}

TEST_F(ClipDrops, MissingFileIsSkippedAndItsTextBecomesAChordClip)
{
    // A .mid URL is enough for the enter, but the drop is refused because the file does not exist.
    // In the second drag the missing file is skipped, and the text still makes a chord clip with
    // no file path.
    auto only_missing = file_drag({temp.file(QStringLiteral("gone.mid"))});
    EXPECT_TRUE(drag_enter(*panel.midi_list, *only_missing));
    EXPECT_FALSE(drop(*panel.midi_list, *only_missing));
    EXPECT_EQ(count(), 0);

    auto with_text = file_drag({temp.file(QStringLiteral("gone.mid"))});
    with_text->setText(QStringLiteral("Am"));
    EXPECT_TRUE(drop(*panel.midi_list, *with_text));
    ASSERT_EQ(count(), 1);
    EXPECT_TRUE(clip_at(panel, 0)->file_path.isEmpty());
    EXPECT_EQ(clip_at(panel, 0)->chord_name, "Am");
}

TEST_F(ClipDrops, FileClipWinsOverTextInTheSameDrag)
{
    // Once the file yields a clip, neither the text nor the chord-name data adds a second one.
    const QString path = write_c_major(QStringLiteral("c.mid"));
    auto mime = file_drag({path});
    mime->setText(QStringLiteral("Dm"));
    mime->setData(QString::fromLatin1(piano::CHORD_NAME_MIME_TYPE), "Em");
    EXPECT_TRUE(drop(*panel.midi_list, *mime));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(clip_at(panel, 0)->file_path, path);
}

TEST_F(ClipDrops, ChordNameTypeComesBeforePlainText)
{
    QMimeData mime;
    // The chord-name payload is trimmed, so "  Em\n" gives Em, and the plain text C is not used.
    mime.setData(QString::fromLatin1(piano::CHORD_NAME_MIME_TYPE), "  Em\n");
    mime.setText(QStringLiteral("C"));
    EXPECT_TRUE(drag_enter(*panel.midi_list, mime));
    EXPECT_TRUE(drop(*panel.midi_list, mime));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(clip_at(panel, 0)->chord_name, "Em");
}

TEST_F(ClipDrops, ChordNameThatIsNotUtf8AddsNothing)
{
    QMimeData mime;
    // When the chord-name bytes do not decode as UTF-8, the enter is still accepted but the drop
    // adds nothing. The plain text C is not used as a fallback.
    mime.setData(QString::fromLatin1(piano::CHORD_NAME_MIME_TYPE), QByteArray("D\xff\xfem", 4));
    mime.setText(QStringLiteral("C"));
    EXPECT_TRUE(drag_enter(*panel.midi_list, mime));
    EXPECT_FALSE(drop(*panel.midi_list, mime));
    EXPECT_EQ(count(), 0);
}

TEST_F(ClipDrops, PaddedChordTextAtChordOctaveFour)
{
    // With the chord octave at 4, Dm expands to D4 F4 A4. The spaces around the name are trimmed
    // before it is shown.
    ASSERT_EQ(panel.chord_oct_spin->value(), 4);
    auto mime = text_drag(QStringLiteral(" Dm "));
    EXPECT_TRUE(drag_enter(*panel.midi_list, *mime));
    EXPECT_TRUE(drop(*panel.midi_list, *mime));
    ASSERT_EQ(count(), 1);
    MidiClipItem* clip = clip_at(panel, 0);
    EXPECT_EQ(clip->text(), QStringLiteral("Dm") + DASH + "D4 F4 A4");
    EXPECT_EQ(clip->chord_name, "Dm");
    EXPECT_TRUE(clip->file_path.isEmpty());
    EXPECT_EQ(clip->pitch_names, (std::vector<std::string>{"D4", "F4", "A4"}));
    EXPECT_EQ(clip->toolTip(), "Chord: Dm\nNotes: D4, F4, A4");
}

TEST_F(ClipDrops, TextNamingNoChordIsKeptAsItIs)
{
    // Text that names no chord still becomes a row showing the text, with no chord, no pitches and
    // the tooltip "Chord".
    auto mime = text_drag(QStringLiteral("hello"));
    EXPECT_TRUE(drop(*panel.midi_list, *mime));
    ASSERT_EQ(count(), 1);
    MidiClipItem* clip = clip_at(panel, 0);
    EXPECT_EQ(clip->text(), "hello");
    EXPECT_TRUE(clip->chord_name.isEmpty());
    EXPECT_TRUE(clip->pitch_names.empty());
    EXPECT_EQ(clip->toolTip(), "Chord");
}

TEST_F(ClipDrops, BlankTextAddsNothing)
{
    // Whitespace-only text trims to nothing, so the drop is refused.
    auto mime = text_drag(QStringLiteral(" \t "));
    EXPECT_FALSE(drop(*panel.midi_list, *mime));
    EXPECT_EQ(count(), 0);
}

TEST_F(ClipDrops, ParserFailureStillAddsTheFileUnderItsName)
{
    const QString path = write_c_major(QStringLiteral("c.mid"));
    // _parse_cb replaces the list's parser. A MidiFileError from it still leaves a clip titled
    // with the file name, with the path as its tooltip and no chord.
    panel.midi_list->_parse_cb = [](const QString&) -> piano::ClipInfo {
        throw theory::MidiFileError("bad");
    };
    auto mime = file_drag({path});
    EXPECT_TRUE(drop(*panel.midi_list, *mime));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(clip_at(panel, 0)->text(), "c.mid");
    EXPECT_TRUE(clip_at(panel, 0)->chord_name.isEmpty());
    EXPECT_EQ(clip_at(panel, 0)->toolTip(), path);
}

// Accepting a move would let the source delete the file that the clip refers to.
TEST_F(ClipDrops, DroppedFileIsTakenAsACopyEvenWhenAMoveIsProposed)
{
    const QString path = write_c_major(QStringLiteral("keep.mid"));
    auto mime = file_drag({path});
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    // ShiftModifier makes Qt propose MoveAction, as the assertion confirms, so the test can see
    // the list turn it into CopyAction.
    QDragEnterEvent enter(QPoint(5, 5), both, mime.get(), Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
    QCoreApplication::sendEvent(panel.midi_list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    // No move event is sent; the drop follows the enter directly.
    QDropEvent drop_event(QPointF(5, 5), both, mime.get(), Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(panel.midi_list->viewport(), &drop_event);
    EXPECT_TRUE(drop_event.isAccepted());
    EXPECT_EQ(drop_event.dropAction(), Qt::CopyAction);
    EXPECT_EQ(count(), 1);
}

// A drag of the list's own rows carries no URL and no text: it is left to the list's internal
// move, and nothing is appended.
TEST_F(ClipDrops, OwnRowsAreLeftToTheListsInternalMove)
{
    // Two text drops make two rows, C then G. The payload of the list's own row 0 is then fed
    // back.
    auto first = text_drag(QStringLiteral("C"));
    auto second = text_drag(QStringLiteral("G"));
    drop(*panel.midi_list, *first);
    drop(*panel.midi_list, *second);
    ASSERT_EQ(count(), 2);

    // mimeData returns a new object the caller owns, hence the unique_ptr.
    std::unique_ptr<QMimeData> rows(
        panel.midi_list->model()->mimeData({panel.midi_list->model()->index(0, 0)}));
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->hasUrls());
    EXPECT_FALSE(rows->hasText());
    // The list refuses this payload at some step, so drop() returns false, and row 0 still holds
    // C.
    EXPECT_FALSE(drop(*panel.midi_list, *rows));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(clip_at(panel, 0)->chord_name, "C");
}

}  // namespace
