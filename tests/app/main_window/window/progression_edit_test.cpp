/*
 * Tests editing of the chord list through the progression panel's undo stack. Each edit, whether
 * adding, dialog edits, removal, moves, replacement or effect changes, must push exactly one
 * undoable step that the window's undo and redo actions reverse. Other tests cover the desktop
 * shortcuts, merging a slider drag into one step, refusing unparsable text, drag-and-drop
 * reordering, and display names spelled for the key and transposition. The fixture shows the
 * window at a fixed size so focus and visual rectangles are real. It seeds four chords and clears
 * the stack, so seeding is never undoable.
 */
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/progression_panel.h"
#include "app/main_window/tonvale_gui.h"
#include "test_support.h"
#include "tests/support/recording_dialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>

using namespace tonvale;
using Kind = RecordingDialogs::Kind;

namespace {

class ProgressionEdits : public testing::Test {
public:  // the table's edits reach the fixture
    void SetUp() override
    {
        window.resize(850, 700);
        window.show();
        window.progression_panel->set_chords({"C", "Am", "F", "G"});
        // `set_chords` itself pushes an undo step, as the "replace" case shows, so the stack is
        // cleared after seeding.
        stack()->clear();
    }

    ChordProgressionList* list() { return window.chord_editor_list; }
    QUndoStack* stack() { return window.progression_panel->undo_stack(); }
    QStringList texts() { return window._get_current_progression(); }
    QString shown(int row)
    {
        // The shown name is the panel's display name of the stored text, which may differ from it.
        return window.progression_panel->display_name(list()->item(row)->text());
    }
    QStringList shown_all()
    {
        QStringList out;
        for (int row = 0; row < list()->count(); ++row)
            out << shown(row);
        return out;
    }

    test::ScopedTempRoot temp_root;
    ScopedRecordingDialogs recorded;
    TonvaleGUI window;
};

}  // namespace

// Each edit, then undo restores the list before it and redo the list after it.
TEST_F(ProgressionEdits, EveryEditUndoesAndRedoes)
{
    struct Case {
        const char* name;
        std::function<void(ProgressionEdits&)> edit;
        QStringList after;
    };
    const std::vector<Case> cases = {
        {"add",
         [](ProgressionEdits& t) { t.window.add_chord_button->click(); },
         {"C", "Am", "F", "G", "Cmaj7"}},
        {"edit",
         [](ProgressionEdits& t) {
             // The queued reply answers the chord dialog. " Dm7 " is stored trimmed as "Dm7".
             t.recorded->text_replies.push_back(QString(" Dm7 "));
             t.list()->_handle_item_double_clicked(t.list()->item(1));
         },
         {"C", "Dm7", "F", "G"}},
        {"remove by button",
         [](ProgressionEdits& t) {
             // Row 2 is selected before the click, so F is the entry removed.
             t.list()->setCurrentRow(2);
             t.window.remove_chord_button->click();
         },
         {"C", "Am", "G"}},
        {"remove by Delete key",
         [](ProgressionEdits& t) {
             t.list()->setFocus();
             t.list()->setCurrentRow(0);
             QTest::keyClick(t.list(), Qt::Key_Delete);
         },
         {"Am", "F", "G"}},
        {"move down",
         [](ProgressionEdits& t) { t.list()->move_entry(0, 3); },
         {"Am", "F", "C", "G"}},
        {"move to the end",
         [](ProgressionEdits& t) { t.list()->move_entry(1, 4); },
         {"C", "F", "G", "Am"}},
        {"move up", [](ProgressionEdits& t) { t.list()->move_entry(3, 0); }, {"G", "C", "Am", "F"}},
        {"replace",
         [](ProgressionEdits& t) { t.window.progression_panel->set_chords({"E"}); },
         {"E"}},
    };
    // Each case starts from the same four chords and an empty stack, so a single step is expected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.progression_panel->set_chords({"C", "Am", "F", "G"});
        stack()->clear();
        c.edit(*this);
        EXPECT_EQ(texts(), c.after);
        ASSERT_EQ(stack()->count(), 1);
        window.undo_action->trigger();
        EXPECT_EQ(texts(), (QStringList{"C", "Am", "F", "G"}));
        window.redo_action->trigger();
        EXPECT_EQ(texts(), c.after);
    }
}

TEST_F(ProgressionEdits, UndoAndRedoHaveTheDesktopShortcuts)
{
    EXPECT_EQ(window.undo_action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(window.redo_action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    window.add_chord_button->click();
    // The window must be active before the shortcuts reach the list.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts().size(), 4);
    QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(texts().size(), 5);
}

TEST_F(ProgressionEdits, TranspositionIsUndoneAndADragIsOneStep)
{
    QSlider* slider = window.transpose_slider;
    // While the slider is held down, value changes merge into one step. Going 0 to 5 while held,
    // then to 7 after release, gives two steps.
    slider->setSliderDown(true);
    for (int v = 1; v <= 5; ++v)
        slider->setValue(v);
    slider->setSliderDown(false);
    slider->setValue(7);
    ASSERT_EQ(stack()->count(), 2) << "the drag is one step, the later move another";
    stack()->undo();
    EXPECT_EQ(slider->value(), 5);
    stack()->undo();
    EXPECT_EQ(slider->value(), 0);
    // After undoing back to 0 the label reads "+0 st", because a value change builds the text.
    EXPECT_EQ(window.transpose_label->text(), "+0 st");
    stack()->redo();
    EXPECT_EQ(slider->value(), 5);

    // The inversion change and the unchecking are two separate steps, undone in reverse order.
    window.inversion_combo->setCurrentIndex(2);
    window.pedal_board_group->setChecked(false);
    stack()->undo();
    EXPECT_TRUE(window.pedal_board_group->isChecked());
    stack()->undo();
    EXPECT_EQ(window.inversion_combo->currentIndex(), 0);
}

TEST_F(ProgressionEdits, NewEntriesAreSelectedAndInView)
{
    // Forty entries push row 40 below the first screen, so the new entry is only visible if the
    // list scrolls to it.
    window.progression_panel->set_chords(QStringList(40, "C"));
    window.add_chord_button->click();
    EXPECT_EQ(list()->currentRow(), 40);
    EXPECT_TRUE(list()->item(40)->isSelected());
    EXPECT_TRUE(list()->viewport()->rect().contains(list()->visualItemRect(list()->item(40))));
}

TEST_F(ProgressionEdits, OnlyTheDialogEditsAndJunkIsRefusedWithTheMessage)
{
    // Item editing is off; only the double-click dialog can change a text.
    EXPECT_EQ(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
    recorded->text_replies.push_back(QString("hello"));
    testing::internal::CaptureStdout();
    // "hello" is refused with a warning, the list stays as it was, and no step is pushed.
    emit list()->itemDoubleClicked(list()->item(0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(texts(), (QStringList{"C", "Am", "F", "G"}));
    ASSERT_NE(recorded->last(), nullptr);
    EXPECT_EQ(recorded->last()->kind, Kind::Warning);
    EXPECT_EQ(recorded->last()->text, "Could not understand chord 'hello'.");
    EXPECT_EQ(stack()->count(), 0) << "a refused text leaves nothing to undo";
}

TEST_F(ProgressionEdits, RemoveWithoutASelectionDoesNothing)
{
    // With no current row, Remove changes nothing and pushes nothing.
    list()->setCurrentRow(-1);
    window.remove_chord_button->click();
    EXPECT_EQ(texts().size(), 4);
    EXPECT_EQ(stack()->count(), 0);
}

TEST_F(ProgressionEdits, AnEntryDroppedBackOnTheListMovesThere)
{
    // The drag loop is played by hand: the drop lands on the last entry's lower half.
    list()->run_drag = [this](QDrag& drag, Qt::DropActions actions) {
        // A point in the lower half of the last entry drops after it, so the dragged entry moves
        // to the end.
        const QRect target = list()->visualItemRect(list()->item(3));
        const QPoint pos(target.center().x(), target.bottom() - 1);
        QDragEnterEvent enter(pos, actions, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &enter);
        QDragMoveEvent move(pos, actions, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &move);
        QDropEvent drop(pos, actions, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    };
    const QPoint start = list()->visualItemRect(list()->item(0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, start, list()->viewport()->mapToGlobal(start),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &press);
    // The mouse moves past the drag distance, which starts the drag and calls `run_drag`.
    const QPoint far = start + QPoint(0, QApplication::startDragDistance() + 30);
    QMouseEvent moved(QEvent::MouseMove, far, list()->viewport()->mapToGlobal(far), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &moved);

    // The moved entry ends up last, and a single undo restores the order.
    EXPECT_EQ(texts(), (QStringList{"Am", "F", "G", "C"}));
    stack()->undo();
    EXPECT_EQ(texts(), (QStringList{"C", "Am", "F", "G"}));
}

TEST_F(ProgressionEdits, NamesShowAsTheySoundSpelledForTheKey)
{
    window.progression_panel->set_chords({"Cm", "Fm", "G#", "D#", "A#", "hello"});
    // With no key set and no transposition, names show exactly as entered.
    EXPECT_EQ(shown_all(), (QStringList{"Cm", "Fm", "G#", "D#", "A#", "hello"}))
        << "no key, no transposition: as written";

    window.progression_panel->set_key(KeyOfSong{0, true});  // C minor
    // In C minor the sharp names are spelled as flats: G# as Ab, D# as Eb, A# as Bb.
    EXPECT_EQ(shown_all(), (QStringList{"Cm", "Fm", "Ab", "Eb", "Bb", "hello"}));

    window.transpose_slider->setValue(2);  // D minor: still flats
    EXPECT_EQ(shown_all(), (QStringList{"Dm", "Gm", "Bb", "F", "C", "hello"}));

    window.transpose_slider->setValue(4);  // E minor: sharps
    // A transposition of +4 reaches E minor, where sharp spellings are used. Unparsable names stay
    // as entered.
    EXPECT_EQ(shown_all(), (QStringList{"Em", "Am", "C", "G", "D", "hello"}));

    window.pedal_board_group->setChecked(false);  // effects off: nothing moves
    // With the effects off, names are respelled for C minor without transposition, while stored
    // texts keep their sharps.
    EXPECT_EQ(shown_all(), (QStringList{"Cm", "Fm", "Ab", "Eb", "Bb", "hello"}));
    EXPECT_EQ(texts(), (QStringList{"Cm", "Fm", "G#", "D#", "A#", "hello"}))
        << "the stored names stay as entered";
}

TEST_F(ProgressionEdits, TheListDrawsTheShownNames)
{
    window.progression_panel->set_key(KeyOfSong{10, true});  // Bb minor
    window.progression_panel->set_chords({"A#m"});
    // The list's delegate draws the display name, so "A#m" appears as "Bbm" in Bb minor.
    const QString drawn = static_cast<QStyledItemDelegate*>(list()->itemDelegate())
                              ->displayText(list()->item(0)->text(), QLocale());
    EXPECT_EQ(drawn, "Bbm");
}
