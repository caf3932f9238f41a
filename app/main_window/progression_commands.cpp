/*
 * Undoable edits of a chord list widget. Each command keeps the list, the rows it touches and the
 * texts it needs, and restores them on undo. Insert and remove mirror each other: one creates a
 * ChordItem at a row, the other takes it out and deletes it, and both make the touched row current
 * through show_row. Replace swaps the whole list between the texts read at construction and the
 * new ones. EffectChangeCommand uses no list; it holds two values and a setter.
 */
#include "progression_commands.h"

#include "chord_progression_list.h"

#include <QListWidget>

#include <algorithm>

#include <utility>

namespace tonvale {

namespace {

void show_row(QListWidget* list, int row)
{
    // A row out of range clears the current row instead. For example, after the only entry is
    // removed the count is 0 and min(0, -1) gives -1.
    if (row < 0 || row >= list->count()) {
        list->setCurrentRow(-1);
        return;
    }
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(row));
}

// clear destroys the previous items, so item pointers held elsewhere do not survive a replace.
void fill(QListWidget* list, const QStringList& names)
{
    list->clear();
    for (const QString& name : names)
        list->addItem(new ChordItem(name));
}

}  // namespace

QStringList list_texts(const QListWidget* list)
{
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names.append(list->item(row)->text());
    return names;
}

InsertChordCommand::InsertChordCommand(QListWidget* list, int row, QString name)
    : QUndoCommand(QStringLiteral("Add %1").arg(name)), list_(list), row_(row),
      name_(std::move(name))
{
}

void InsertChordCommand::redo()
{
    list_->insertItem(row_, new ChordItem(name_));
    show_row(list_, row_);
}

void InsertChordCommand::undo()
{
    // The entry is still at row_ because any later commands have been undone first. Once it is
    // deleted, the row that moved up, or the new last row, becomes current.
    delete list_->takeItem(row_);
    show_row(list_, std::min(row_, list_->count() - 1));
}

// The text is read here, before redo removes the entry, so `row` must name an existing entry.
RemoveChordCommand::RemoveChordCommand(QListWidget* list, int row)
    : list_(list), row_(row), name_(list->item(row)->text())
{
    setText(QStringLiteral("Remove %1").arg(name_));
}

void RemoveChordCommand::redo()
{
    delete list_->takeItem(row_);
    show_row(list_, std::min(row_, list_->count() - 1));
}

void RemoveChordCommand::undo()
{
    list_->insertItem(row_, new ChordItem(name_));
    show_row(list_, row_);
}

EditChordCommand::EditChordCommand(QListWidget* list, int row, QString new_name)
    : list_(list), row_(row), old_name_(list->item(row)->text()), new_name_(std::move(new_name))
{
    setText(QStringLiteral("Change %1 to %2").arg(old_name_, new_name_));
}

void EditChordCommand::redo()
{
    list_->item(row_)->setText(new_name_);
    show_row(list_, row_);
}

void EditChordCommand::undo()
{
    list_->item(row_)->setText(old_name_);
    show_row(list_, row_);
}

MoveChordCommand::MoveChordCommand(QListWidget* list, int from, int to)
    : QUndoCommand(QStringLiteral("Move %1").arg(list->item(from)->text())), list_(list),
      from_(from), to_(to)
{
}

void MoveChordCommand::redo()
{
    // takeItem shrinks the list first, so `to` counts rows after the removal. Moving 0 to 2 in A B
    // C D gives B C A D; undo takes row 2 and reinserts it at 0.
    list_->insertItem(to_, list_->takeItem(from_));
    show_row(list_, to_);
}

void MoveChordCommand::undo()
{
    list_->insertItem(from_, list_->takeItem(to_));
    show_row(list_, from_);
}

ReplaceChordsCommand::ReplaceChordsCommand(QListWidget* list, QStringList names, QString text)
    : QUndoCommand(std::move(text)), list_(list), old_names_(list_texts(list)),
      new_names_(std::move(names))
{
}

void ReplaceChordsCommand::redo() { fill(list_, new_names_); }

void ReplaceChordsCommand::undo() { fill(list_, old_names_); }

EffectChangeCommand::EffectChangeCommand(int id, const QString& text, int old_value, int new_value,
                                         std::function<void(int)> apply, bool mergeable)
    : QUndoCommand(text), id_(id), old_value_(old_value), new_value_(new_value),
      apply_(std::move(apply)), mergeable_(mergeable)
{
}

bool EffectChangeCommand::mergeWith(const QUndoCommand* other)
{
    // QUndoStack offers only a command with the same id here, so the cast holds for ids used only
    // by this class.
    const auto* next = static_cast<const EffectChangeCommand*>(other);
    if (!mergeable_ || !next->mergeable_)
        return false;
    // This command keeps its own old value, so one undo returns to where the drag began.
    new_value_ = next->new_value_;
    return true;
}

void EffectChangeCommand::redo() { apply_(new_value_); }

void EffectChangeCommand::undo() { apply_(old_value_); }

}  // namespace tonvale
