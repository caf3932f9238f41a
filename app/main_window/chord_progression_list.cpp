/*
 * Implements the progression list widget. A double-click opens a text dialog, and only names that
 * `parse_chord_text` accepts become an edit command. Delete/Backspace and drops of an entry back
 * onto the list become remove and move commands, and every command goes through `push`. A left
 * press stores its point; a move far enough from it plans a drag from that point. The drag carries
 * MIDI data for the pressed entry, or for the whole progression from empty space, and runs through
 * `run_drag` as a copy. While the drag runs, `dragged_row_` holds the entry's row, which is how
 * the drop handlers recognise this list's own entry.
 */
#include "chord_progression_list.h"

#include "app/common/dialogs.h"
#include "midi_drag_data.h"
#include "progression.h"
#include "progression_commands.h"
#include "progression_host.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QUndoStack>

#include <algorithm>
#include <memory>

namespace tonvale {

namespace {

// Draws each entry under the name it will sound as; editing never happens in place.
class ChordNameDelegate : public QStyledItemDelegate {
public:
    // The list is the delegate's parent, so the list owns it.
    explicit ChordNameDelegate(ChordProgressionList* list) : QStyledItemDelegate(list), list_(list)
    {
    }
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Without a `display_name` function, the entry's raw text is shown.
        if (list_->display_name)
            return list_->display_name(value.toString());
        return QStyledItemDelegate::displayText(value, locale);
    }

private:
    ChordProgressionList* list_;
};

}  // namespace

ChordItem::ChordItem(const QString& chord_name) : QListWidgetItem(chord_name)
{
    setFlags(flags() | Qt::ItemIsDragEnabled | Qt::ItemIsEditable);
    // The tooltip names the file a drag of this entry exports, for example "Am.mid".
    setToolTip(QStringLiteral("Double-click to edit. Drag to export '") + chord_name +
               QStringLiteral(".mid'."));
}

// By default `run_drag` calls `QDrag::exec`, which blocks until the drop ends.
ChordProgressionList::ChordProgressionList(ProgressionHost* main_window, QWidget* parent)
    : QListWidget(parent), main_window(main_window),
      run_drag([](QDrag& drag, Qt::DropActions actions) { drag.exec(actions); })
{
    // InternalMove accepts only moves from this list; the export drag offers
    // copy alone, so nothing can reorder the entries.
    setDragDropMode(QAbstractItemView::InternalMove);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // One editor only, the dialog: Qt's in-place editor would take any text unchecked.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new ChordNameDelegate(this));
    connect(this, &QListWidget::itemDoubleClicked, this,
            &ChordProgressionList::_handle_item_double_clicked);
}

void ChordProgressionList::_handle_item_double_clicked(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString old_text = item->text();
    const std::optional<QString> entered = dialogs().text_input(
        this, QStringLiteral("Edit Chord"), QStringLiteral("Enter new chord name:"), old_text);
    // Cancelling, entering nothing, or entering the same name with only extra spaces (" Am " over
    // "Am") changes nothing.
    if (!entered || entered->isEmpty() || entered->trimmed() == old_text)
        return;

    // The name is stored trimmed, so the list never keeps surrounding blanks.
    if (parse_chord_text(*entered))
        push(new EditChordCommand(this, row(item), entered->trimmed()));
    else
        dialogs().warning(this, QStringLiteral("Invalid Chord"),
                          QStringLiteral("Could not understand chord '") + *entered +
                              QStringLiteral("'."));
}

// The point is kept in viewport coordinates, which is what `itemAt` expects. The press still
// reaches the base class so selection works.
void ChordProgressionList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        drag_start_position = event->position().toPoint();
    QListWidget::mousePressEvent(event);
}

void ChordProgressionList::mouseMoveEvent(QMouseEvent* event)
{
    // Never handed on: Qt's own item drags and drag-selection stay off here.
    const auto plan = _plan_drag(event->buttons(), event->position().toPoint());
    if (!plan)
        return;
    auto data = _create_drag_data(*plan);
    if (!data)
        return;  // the press stays stored, so the next move tries again
    QDrag* drag = _create_drag(std::move(data), plan->label);
    // Offered as a copy to other programs; a drop back on this list moves the entry.
    dragged_row_ = plan->item ? row(plan->item) : -1;
    run_drag(*drag, Qt::CopyAction);
    // Reset right after the drag, so later drags from other sources go to the base handlers.
    dragged_row_ = -1;
    drag->deleteLater();
    // Forgetting the press stops further moves from starting a second drag until the button is
    // pressed again.
    drag_start_position.reset();
}

// With a stack, `QUndoStack::push` runs `redo` and keeps the command. Without one, the command
// runs once and is deleted, so it cannot be undone.
void ChordProgressionList::push(QUndoCommand* command)
{
    if (undo_stack) {
        undo_stack->push(command);
        return;
    }
    command->redo();
    delete command;
}

void ChordProgressionList::remove_current()
{
    const int current = currentRow();
    if (current < 0 || current >= count())
        return;
    push(new RemoveChordCommand(this, current));
}

// `before` counts rows as they are before removal. For example, with 4 entries, from 1 and before
// 3 gives `to` 2; before 4 from 0 gives 3. Dropping on the entry's own row or just below it gives
// `to` == `from`, so nothing happens.
void ChordProgressionList::move_entry(int from, int before)
{
    if (from < 0 || from >= count())
        return;
    const int to = std::clamp(before > from ? before - 1 : before, 0, count() - 1);
    if (to == from)
        return;
    push(new MoveChordCommand(this, from, to));
}

void ChordProgressionList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        remove_current();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// An item 20 pixels high at row 2, with a drop in its lower half, gives 3; a drop in its upper
// half gives 2.
int ChordProgressionList::_drop_row(const QPoint& pos) const
{
    QListWidgetItem* target = itemAt(pos);
    if (!target)
        return count();
    const QRect rect = visualItemRect(target);
    return row(target) + (pos.y() > rect.center().y() ? 1 : 0);
}

void ChordProgressionList::dragEnterEvent(QDragEnterEvent* event)
{
    // This list's own entry is accepted whatever its MIME data says, so the drop reaches
    // `dropEvent`.
    if (dragged_row_ >= 0) {
        event->acceptProposedAction();
        return;
    }
    QListWidget::dragEnterEvent(event);
}

void ChordProgressionList::dragMoveEvent(QDragMoveEvent* event)
{
    if (dragged_row_ >= 0) {
        event->acceptProposedAction();
        return;
    }
    QListWidget::dragMoveEvent(event);
}

void ChordProgressionList::dropEvent(QDropEvent* event)
{
    // Drags that did not start from this list's entries keep the base class behaviour.
    if (dragged_row_ < 0) {
        QListWidget::dropEvent(event);
        return;
    }
    move_entry(dragged_row_, _drop_row(event->position().toPoint()));
    // Accepted as the copy the drag offers; the move is done here, not by the drag.
    event->acceptProposedAction();
}

std::optional<DragPlan> ChordProgressionList::_plan_drag(Qt::MouseButtons buttons,
                                                         const QPoint& pos) const
{
    if (!(buttons & Qt::LeftButton) || !drag_start_position)
        return std::nullopt;
    // Distance is |dx|+|dy|: a press at (10,10) and a move to (13,12) is 5, which would start no
    // drag if the start distance were 10.
    if ((pos - *drag_start_position).manhattanLength() < QApplication::startDragDistance())
        return std::nullopt;

    // The entry under the press, not under the pointer now.
    if (QListWidgetItem* item = itemAt(*drag_start_position))
        return DragPlan{item, QStringLiteral("MIDI: ") + item->text()};
    return DragPlan{nullptr, QStringLiteral("MIDI Progression")};
}

std::unique_ptr<QMimeData> ChordProgressionList::_create_drag_data(const DragPlan& plan)
{
    return plan.item ? _create_single_chord_midi_data(plan.item) : _create_progression_midi_data();
}

std::unique_ptr<QMimeData>
ChordProgressionList::_create_single_chord_midi_data(QListWidgetItem* item)
{
    // An entry whose text does not parse, or a list without a host window, gives no data and so no
    // drag.
    auto chord = parse_chord_text(item->text());
    if (!chord || !main_window)
        return nullptr;
    // The host's MIDI effects are applied to the single chord before export, and a tempo is
    // written only when `tempo_bpm` is set.
    theory::NoteStream stream = main_window->apply_midi_effects(single_chord_stream(*chord));
    if (tempo_bpm)
        stream.set_tempo(tempo_bpm());
    return create_midi_mime_data(stream, SINGLE_CHORD_FILE_NAME);
}

std::unique_ptr<QMimeData> ChordProgressionList::_create_progression_midi_data()
{
    // An empty list gives no data, so dragging from empty space starts nothing.
    if (count() == 0 || !main_window)
        return nullptr;
    return create_midi_mime_data(main_window->create_progression_stream(), PROGRESSION_FILE_NAME);
}

QDrag* ChordProgressionList::_create_drag(std::unique_ptr<QMimeData> mime_data, const QString& text)
{
    auto* drag = new QDrag(this);
    // `QDrag` takes ownership of the MIME data, so it is released from the `unique_ptr` here.
    drag->setMimeData(mime_data.release());

    // The picture is the text width plus 12 pixels on each side, and 32 pixels high.
    QPixmap pixmap(fontMetrics().horizontalAdvance(text) + 24, 32);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::darkGray);
        painter.setPen(Qt::lightGray);
        // Shrinking the rectangle by one pixel keeps the outline inside the picture.
        painter.drawRoundedRect(pixmap.rect().adjusted(0, 0, -1, -1), 8, 8);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    }
    // The painter's scope has closed by this point, so painting is finished before the picture is
    // handed to the drag.
    drag->setPixmap(pixmap);
    return drag;
}

}  // namespace tonvale
