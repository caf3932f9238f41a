#pragma once

#include <QString>
#include <QStringList>
#include <QUndoCommand>

#include <functional>

class QListWidget;

namespace tonvale {

// Undoable edits of the progression list. Each command changes the list through the
// row it names, so undo and redo restore the entries and their order exactly; the
// changed entry becomes the current one and is scrolled into view.

class InsertChordCommand : public QUndoCommand {
public:
    InsertChordCommand(QListWidget* list, int row, QString name);
    void redo() override;
    void undo() override;

private:
    QListWidget* list_;
    int row_;
    QString name_;
};

class RemoveChordCommand : public QUndoCommand {
public:
    RemoveChordCommand(QListWidget* list, int row);
    void redo() override;
    void undo() override;

private:
    QListWidget* list_;
    int row_;
    QString name_;
};

class EditChordCommand : public QUndoCommand {
public:
    EditChordCommand(QListWidget* list, int row, QString new_name);
    void redo() override;
    void undo() override;

private:
    QListWidget* list_;
    int row_;
    QString old_name_;
    QString new_name_;
};

// Takes the entry at `from` out and puts it back so that it ends up at row `to`.
class MoveChordCommand : public QUndoCommand {
public:
    MoveChordCommand(QListWidget* list, int from, int to);
    void redo() override;
    void undo() override;

private:
    QListWidget* list_;
    int from_;
    int to_;
};

// The whole progression at once: an analysis result, a loaded set, the song's chords.
class ReplaceChordsCommand : public QUndoCommand {
public:
    ReplaceChordsCommand(QListWidget* list, QStringList names, QString text);
    void redo() override;
    void undo() override;

private:
    QListWidget* list_;
    QStringList old_names_;
    QStringList new_names_;
};

// One of the effect controls (transposition, inversion, on/off). The control has
// already changed when the command is pushed; `apply` sets it on undo and redo.
// Steps of one slider drag merge into one command.
class EffectChangeCommand : public QUndoCommand {
public:
    EffectChangeCommand(int id, const QString& text, int old_value, int new_value,
                        std::function<void(int)> apply, bool mergeable);
    int id() const override { return id_; }
    bool mergeWith(const QUndoCommand* other) override;
    void redo() override;
    void undo() override;

private:
    int id_;
    int old_value_;
    int new_value_;
    std::function<void(int)> apply_;
    bool mergeable_;
};

// The texts of a list's entries, top to bottom.
QStringList list_texts(const QListWidget* list);

}  // namespace tonvale
