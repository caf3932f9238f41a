/*
 * Tests the main window's chord entry list in two areas: editing an entry by double-clicking it,
 * and exporting entries as MIDI files by dragging them. ScopedRecordingDialogs answers text
 * prompts from a queue of replies and records every dialog shown, so each test can check dialog
 * kinds, titles, texts and their order. The drag tests swap the list's run_drag hook for a
 * recorder, so no Qt drag loop is entered, and they send mouse events straight to the viewport.
 * Each exported file is then read back from a private temp root and compared with the pitches the
 * same chord names parse to.
 */
#include "app/common/availability.h"
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/tonvale_gui.h"
#include "core/midi/midi_file.h"
#include "test_support.h"
#include "tests/support/recording_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tonvale;
using Kind = RecordingDialogs::Kind;
using tonvale::test::midi_numbers;
using tonvale::test::offsets;

namespace {

// One row of the edit table: the reply the prompt gives (std::nullopt is the cancelled prompt, as
// in CancelChangesNothing), the entry text expected afterwards, and the warning text if a second
// dialog must appear.
struct EditCase {
    const char* name;
    std::optional<QString> entered;
    QString text_after;
    std::optional<QString> warning;  // the warning's text, when one is shown
};

// The fixture adds nothing of its own; each case comes entirely from GetParam().
class EditChord : public testing::TestWithParam<EditCase> {};

}  // namespace

// Each case starts from an entry "C" and double-clicks it.
TEST_P(EditChord, DialogOutcome)
{
    const auto& c = GetParam();
    ScopedRecordingDialogs recorded;
    // The reply must be queued before the double-click, because the prompt is answered while the
    // handler runs.
    recorded->text_replies.push_back(c.entered);
    TonvaleGUI w;
    auto* item = new ChordItem("C");
    w.chord_editor_list->addItem(item);

    // Stdout is captured only to keep parse messages, such as those for " xyz ", out of the test
    // log; the text is thrown away.
    testing::internal::CaptureStdout();
    emit w.chord_editor_list->itemDoubleClicked(item);
    testing::internal::GetCapturedStdout();

    // ASSERT_GE rather than ASSERT_EQ, because a warning may follow the prompt as a second dialog.
    ASSERT_GE(recorded->shown.size(), 1u);
    EXPECT_EQ(recorded->shown[0].kind, Kind::TextInput);
    EXPECT_EQ(recorded->shown[0].title, "Edit Chord");
    EXPECT_EQ(recorded->shown[0].text, "Enter new chord name:");
    EXPECT_EQ(item->text(), c.text_after);
    // The tool tip keeps the name the entry was made with.
    EXPECT_EQ(item->toolTip(), "Double-click to edit. Drag to export 'C.mid'.");
    // When a warning is expected it must be the second and last dialog. Otherwise the prompt must
    // be the only one.
    if (c.warning) {
        ASSERT_EQ(recorded->shown.size(), 2u);
        EXPECT_EQ(recorded->shown[1].kind, Kind::Warning);
        EXPECT_EQ(recorded->shown[1].title, "Invalid Chord");
        EXPECT_EQ(recorded->shown[1].text, *c.warning);
    } else {
        EXPECT_EQ(recorded->shown.size(), 1u);
    }
}

// The untrimmed text is what gets quoted in warnings, e.g. "' xyz '". " C " trims to the current
// name and leaves no trace, an empty reply behaves like a cancel, and "A loud" is kept as typed
// because its first word gives a root.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditChord,
    testing::Values(EditCase{"NewNameIsStoredTrimmed", QString("  Dm  "), "Dm", std::nullopt},
                    EditCase{"SameNameWithBlanksChangesNothing", QString(" C "), "C", std::nullopt},
                    EditCase{"BlanksOnlyAreRefusedAsEntered", QString("   "), "C",
                             QString("Could not understand chord '   '.")},
                    EditCase{"UnparsableNameIsRefused", QString(" xyz "), "C",
                             QString("Could not understand chord ' xyz '.")},
                    EditCase{"CancelChangesNothing", std::nullopt, "C", std::nullopt},
                    EditCase{"EmptyTextChangesNothing", QString(""), "C", std::nullopt},
                    EditCase{"FallbackRootIsAccepted", QString("A loud"), "A loud", std::nullopt}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// ScopedArgumentDialogs records the text offered to the prompt, so this checks that the entry's
// own name is proposed. The entry must still read "G7" afterwards.
TEST(EditChordDialog, IsPrefilledWithTheCurrentText)
{
    test::ScopedArgumentDialogs dialogs;
    TonvaleGUI w;
    auto* item = new ChordItem("G7");
    w.chord_editor_list->addItem(item);
    // The slot is called directly instead of emitting itemDoubleClicked; the result is the same
    // handler with the same item.
    w.chord_editor_list->_handle_item_double_clicked(item);
    EXPECT_EQ(dialogs->proposed, QStringList{"G7"});
    EXPECT_EQ(item->text(), "G7");
}

TEST(EditChordWithoutTheory, EveryChangedNameIsRefused)
{
    // With the theory flag off for this scope nothing parses, so even a valid name like "Dm" ends
    // in the warning.
    ScopedFlag off(HAS_THEORY, false);
    ScopedRecordingDialogs recorded;
    recorded->text_replies.push_back(QString("Dm"));
    TonvaleGUI w;
    auto* item = new ChordItem("C");
    w.chord_editor_list->addItem(item);
    w.chord_editor_list->_handle_item_double_clicked(item);
    EXPECT_EQ(item->text(), "C");
    // last() can be null when nothing was shown; the ASSERT keeps the two lines below from
    // dereferencing it.
    ASSERT_NE(recorded->last(), nullptr);
    EXPECT_EQ(recorded->last()->kind, Kind::Warning);
    EXPECT_EQ(recorded->last()->text, "Could not understand chord 'Dm'.");
}

namespace {

// A window with entries, a private temp root, and a drag runner that records
// instead of entering Qt's drag loop.
class ProgressionDrag : public testing::Test {
protected:
    // The window is sized and shown so that entries have visual rects and the viewport has a real
    // height for below_entries(). The hook copies what it needs out of the QDrag while the drag
    // object still exists.
    void SetUp() override
    {
        window.resize(850, 700);
        window.show();
        list()->run_drag = [this](QDrag& drag, Qt::DropActions actions) {
            ++drags_run;
            last_actions = actions;
            last_urls = drag.mimeData()->urls();
            last_formats = drag.mimeData()->formats();
            last_pixmap_size = drag.pixmap().size();
            last_source = drag.source();
        };
    }

    ChordProgressionList* list() { return window.chord_editor_list; }

    void fill(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            list()->addItem(new ChordItem(name));
    }

    // Viewport coordinates, which match the positions send_mouse delivers to the viewport.
    QPoint centre_of(int row) { return list()->visualItemRect(list()->item(row)).center(); }
    // A point 5 px above the viewport's bottom edge. It is free of entries only while the list
    // holds few of them, which one test checks with itemAt.
    QPoint below_entries() { return QPoint(10, list()->viewport()->height() - 5); }

    // The global position is derived from the viewport position. sendEvent delivers the event
    // synchronously, so the list's handlers have run by the time this returns.
    void send_mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, pos, list()->viewport()->mapToGlobal(pos), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &event);
    }
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton)
    {
        // A press reports its own button as the only held button.
        send_mouse(QEvent::MouseButtonPress, pos, button, button);
    }
    void move_holding(QPoint pos, Qt::MouseButtons held = Qt::LeftButton)
    {
        // A move carries no button of its own, only the held buttons, which is what the drag check
        // reads.
        send_mouse(QEvent::MouseMove, pos, Qt::NoButton, held);
    }
    // Far enough to start a drag.
    QPoint far_from(QPoint p) { return p + QPoint(QApplication::startDragDistance() + 4, 0); }

    // Builds the expected MIDI numbers for each name from a single-chord stream, taking that
    // stream's first and only chord.
    std::vector<std::vector<int>> chords_of(std::initializer_list<const char*> names)
    {
        std::vector<std::vector<int>> out;
        for (const char* name : names)
            out.push_back(midi_numbers(single_chord_stream(*parse_chord_text(name)))[0]);
        return out;
    }

    // The dropped file's notes are merged into chords so they compare directly with chords_of().
    // encodeName turns the local path into the bytes the file reader opens.
    theory::NoteStream read_dropped()
    {
        EXPECT_EQ(last_urls.size(), 1);
        return theory::merge_into_chords(theory::read_midi_file(
            QFile::encodeName(last_urls.value(0).toLocalFile()).toStdString()));
    }

    // temp_root and recorded are declared before window, so both are in force when the window is
    // built and outlive it when it is destroyed.
    test::ScopedTempRoot temp_root;
    ScopedRecordingDialogs recorded;
    TonvaleGUI window;
    int drags_run = 0;
    Qt::DropActions last_actions;
    QList<QUrl> last_urls;
    QStringList last_formats;
    QSize last_pixmap_size;
    QObject* last_source = nullptr;
};

}  // namespace

TEST_F(ProgressionDrag, ListSettings)
{
    // No press is stored before any mouse event arrives.
    EXPECT_EQ(list()->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_TRUE(list()->acceptDrops());
    EXPECT_TRUE(list()->showDropIndicator());
    EXPECT_FALSE(list()->drag_start_position);
}

TEST_F(ProgressionDrag, PlanTakesTheEntryUnderThePressNotUnderThePointer)
{
    fill({"C", "Am", "F"});
    press(centre_of(0));
    ASSERT_TRUE(list()->drag_start_position);
    EXPECT_EQ(*list()->drag_start_position, centre_of(0));

    // The pointer is over row 2, yet the plan names row 0, where the press happened.
    const auto plan = list()->_plan_drag(Qt::LeftButton, centre_of(2));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->item, list()->item(0));
    EXPECT_EQ(plan->label, "MIDI: C");
}

TEST_F(ProgressionDrag, PlanNeedsTheLeftButtonAStoredPressAndTheStartDistance)
{
    fill({"C"});
    const QPoint start = centre_of(0);
    // Only the stored press can start a drag; without one even a long move plans nothing.
    EXPECT_FALSE(list()->_plan_drag(Qt::LeftButton, far_from(start))) << "no press stored yet";

    press(start, Qt::RightButton);
    EXPECT_FALSE(list()->drag_start_position) << "a right press stores nothing";

    press(start);
    const int d = QApplication::startDragDistance();
    // The threshold is the Manhattan length. With d = 10, a move of (9, 0) falls short, while (5,
    // 5) sums to 10 and is enough.
    EXPECT_FALSE(list()->_plan_drag(Qt::LeftButton, start + QPoint(d - 1, 0)));
    // Manhattan length: a diagonal counts both legs.
    EXPECT_TRUE(list()->_plan_drag(Qt::LeftButton, start + QPoint((d + 1) / 2, (d + 1) / 2)));
    EXPECT_FALSE(list()->_plan_drag(Qt::RightButton, far_from(start)));
    EXPECT_FALSE(list()->_plan_drag(Qt::NoButton, far_from(start)));

    // A right press neither clears nor moves the left press already stored.
    press(start + QPoint(0, 1), Qt::RightButton);
    EXPECT_EQ(*list()->drag_start_position, start) << "a right press keeps the stored press";
}

TEST_F(ProgressionDrag, PlanFromTheEmptyAreaIsTheWholeProgression)
{
    fill({"C", "G"});
    press(below_entries());
    // Checks that the chosen point really is empty, so the plan below has no entry under the
    // press.
    ASSERT_EQ(list()->itemAt(below_entries()), nullptr);
    const auto plan = list()->_plan_drag(Qt::LeftButton, far_from(below_entries()));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->item, nullptr);
    EXPECT_EQ(plan->label, "MIDI Progression");
}

TEST_F(ProgressionDrag, DraggingAnEntryExportsSingleChordWithTheEffects)
{
    fill({"C", "Am"});
    // A transpose of 2 must show up in the file: each expected MIDI number is raised by 2 below.
    window.transpose_slider->setValue(2);
    press(centre_of(0));
    move_holding(far_from(centre_of(1)));

    ASSERT_EQ(drags_run, 1);
    EXPECT_EQ(last_actions, Qt::CopyAction);
    EXPECT_EQ(last_source, list());
    EXPECT_EQ(last_formats, QStringList{"text/uri-list"});
    ASSERT_EQ(last_urls.size(), 1);
    ASSERT_TRUE(last_urls[0].isLocalFile());
    const QFileInfo file(last_urls[0].toLocalFile());
    // An entry drag writes single_chord.mid into a per-user folder named tonvale-<uid> under the
    // temp root.
    EXPECT_EQ(file.fileName(), "single_chord.mid");
    EXPECT_EQ(file.absolutePath(),
              QDir(temp_root.path()).filePath(QString("tonvale-%1").arg(::getuid())));

    auto expected = chords_of({"C"});
    for (int& m : expected[0])
        m += 2;
    const auto dropped = read_dropped();
    EXPECT_EQ(midi_numbers(dropped), expected);
    EXPECT_EQ(offsets(dropped), std::vector<double>{0.0});
    ASSERT_EQ(dropped.elements().size(), 1u);
    // One chord starting at offset 0 and lasting a whole note (4.0).
    EXPECT_DOUBLE_EQ(theory::duration_of(dropped.elements()[0].element), 4.0);

    // The picture is the label's text width plus 24 px, by 32 px high.
    EXPECT_EQ(last_pixmap_size, QSize(list()->fontMetrics().horizontalAdvance("MIDI: C") + 24, 32));
    EXPECT_FALSE(list()->drag_start_position) << "cleared once the drag has run";
    EXPECT_TRUE(recorded->shown.empty());
}

TEST_F(ProgressionDrag, SecondEntryDragOverwritesSingleChord)
{
    fill({"C", "F"});
    press(centre_of(0));
    move_holding(far_from(centre_of(0)));
    const QString first_path = last_urls.value(0).toLocalFile();
    press(centre_of(1));
    move_holding(far_from(centre_of(1)));

    ASSERT_EQ(drags_run, 2);
    // Both drags hand over the same path. The second drag's file holds F, so it replaced the first
    // one's.
    EXPECT_EQ(last_urls.value(0).toLocalFile(), first_path);
    EXPECT_EQ(midi_numbers(read_dropped()), chords_of({"F"}));
}

TEST_F(ProgressionDrag, DraggingTheEmptyAreaExportsTheParsableProgression)
{
    // "xyz" does not parse, so it is left out; C and G follow one another at offsets 0 and 4.
    fill({"C", "xyz", "G"});
    press(below_entries());
    testing::internal::CaptureStdout();
    move_holding(far_from(below_entries()));
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(drags_run, 1);
    EXPECT_EQ(QFileInfo(last_urls.value(0).toLocalFile()).fileName(), "progression.mid");
    const auto dropped = read_dropped();
    EXPECT_EQ(midi_numbers(dropped), chords_of({"C", "G"}));
    EXPECT_EQ(offsets(dropped), (std::vector<double>{0.0, 4.0}));
    EXPECT_EQ(last_pixmap_size,
              QSize(list()->fontMetrics().horizontalAdvance("MIDI Progression") + 24, 32));
}

// With an empty list there is nothing to export, so no drag runs and the press stays stored for a
// later move.
TEST_F(ProgressionDrag, NoDataMeansNoDragAndThePressStaysStored)
{
    press(below_entries());
    move_holding(far_from(below_entries()));
    EXPECT_EQ(drags_run, 0) << "empty list";
    EXPECT_TRUE(list()->drag_start_position);

    fill({"xyz"});
    press(centre_of(0));
    testing::internal::CaptureStdout();
    move_holding(far_from(centre_of(0)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(drags_run, 0) << "unparsable entry";
    // rfind(prefix, 0) == 0 checks that the output starts with the message. No dialog is shown and
    // no file is left behind.
    EXPECT_EQ(out.rfind("Could not parse chord 'xyz': ", 0), 0u) << out;
    EXPECT_TRUE(list()->drag_start_position);
    EXPECT_TRUE(recorded->shown.empty());
    EXPECT_FALSE(QFileInfo::exists(
        QDir(temp_root.path()).filePath(QString("tonvale-%1/single_chord.mid").arg(::getuid()))));
}

TEST_F(ProgressionDrag, ShortOrRightButtonMovesStartNothing)
{
    fill({"C"});
    press(centre_of(0));
    // A 1 px move stays under the start distance. The next move holds only the right button, so it
    // cannot start a drag either.
    move_holding(centre_of(0) + QPoint(1, 0));
    move_holding(far_from(centre_of(0)), Qt::RightButton);
    EXPECT_EQ(drags_run, 0);
}

TEST_F(ProgressionDrag, WithoutTheoryNoDragStarts)
{
    fill({"C", "G"});
    // The flag is switched off after the entries are added, so only the drag path runs without
    // theory.
    ScopedFlag off(HAS_THEORY, false);
    press(centre_of(0));
    move_holding(far_from(centre_of(0)));
    press(below_entries());
    move_holding(far_from(below_entries()));
    EXPECT_EQ(drags_run, 0);
}

TEST_F(ProgressionDrag, WriteFailurePrintsOneLineAndStartsNoDrag)
{
    fill({"C"});
    // The per-user export folder is made beforehand with mode 0777. With it in place the export
    // must fail, print exactly one line and start no drag.
    const QString planted = QDir(temp_root.path()).filePath(QString("tonvale-%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0777), 0);

    press(centre_of(0));
    testing::internal::CaptureStdout();
    move_holding(far_from(centre_of(0)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(drags_run, 0);
    EXPECT_EQ(out.rfind("Error creating MIDI drag data: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_TRUE(recorded->shown.empty());
}

TEST_F(ProgressionDrag, DragPictureIsARoundedLabel)
{
    auto data = std::make_unique<QMimeData>();
    // _create_drag hands back a QDrag that the test owns and deletes at the end.
    QDrag* drag = list()->_create_drag(std::move(data), "MIDI: Cmaj7");
    const QImage picture = drag->pixmap().toImage();
    EXPECT_EQ(picture.size(),
              QSize(list()->fontMetrics().horizontalAdvance("MIDI: Cmaj7") + 24, 32));
    // Pixel (0, 0) lies in a rounded corner and must stay fully transparent. Pixel x = 3 at half
    // height is inside the fill and must be dark gray.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "rounded corner stays transparent";
    EXPECT_EQ(QColor(picture.pixel(3, picture.height() / 2)), QColor(Qt::darkGray));
    EXPECT_EQ(drag->hotSpot(), QDrag(list()).hotSpot()) << "no hot spot of our own";
    delete drag;
}
