#pragma once

#include <QListWidget>
#include <QListWidgetItem>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

class QDrag;
class QMimeData;
class QUndoCommand;
class QUndoStack;

namespace tonvale {

class ProgressionHost;

// One progression entry: a chord name, editable and draggable.
class ChordItem : public QListWidgetItem {
public:
    explicit ChordItem(const QString& chord_name);
};

// What a mouse move with the button held would drag.
struct DragPlan {
    QListWidgetItem* item = nullptr;  // nullptr: the whole progression
    QString label;                    // text drawn on the drag picture
};

// The progression list: edits entries through a dialog and drags MIDI out of
// the window, one entry or (from the empty area) the whole progression. An entry
// dropped back on the list moves there; Delete removes the current entry. Every
// change goes through the undo stack when one is set.
class ChordProgressionList : public QListWidget {
    Q_OBJECT
public:
    explicit ChordProgressionList(ProgressionHost* main_window, QWidget* parent = nullptr);

    // The window whose effects and stream the drag exports use.
    ProgressionHost* main_window;
    // Last left-button press in viewport coordinates.
    std::optional<QPoint> drag_start_position;
    // Runs the drag loop, blocking until the drop ends. Tests swap in a
    // recorder so no nested drag loop is needed.
    std::function<void(QDrag&, Qt::DropActions)> run_drag;
    // Where edits go; without one they are applied at once.
    QUndoStack* undo_stack = nullptr;
    // What an entry's text shows as (the sounding, key-spelled name); the text itself stays.
    std::function<QString(const QString&)> display_name;
    // The tempo written into a dragged chord's file; none without it.
    std::function<double()> tempo_bpm;

    // Removes the current entry; nothing without one.
    void remove_current();
    // Moves the entry at `from` so that it lands before the entry now at `before`
    // (count() for the end).
    void move_entry(int from, int before);
    // Runs the command through the undo stack (or at once without one).
    void push(QUndoCommand* command);

    // The drag a move to `pos` with `buttons` held would start, or nothing
    // (no left button, no stored press, not far enough yet).
    std::optional<DragPlan> _plan_drag(Qt::MouseButtons buttons, const QPoint& pos) const;
    std::unique_ptr<QMimeData> _create_drag_data(const DragPlan& plan);

    QDrag* _create_drag(std::unique_ptr<QMimeData> mime_data, const QString& text);
    std::unique_ptr<QMimeData> _create_progression_midi_data();
    std::unique_ptr<QMimeData> _create_single_chord_midi_data(QListWidgetItem* item);

public slots:
    void _handle_item_double_clicked(QListWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The row where a drop at `pos` puts an entry: before the entry under it, or
    // after it in its lower half; the end below the last entry.
    int _drop_row(const QPoint& pos) const;

    // The entry being dragged out, while its drag runs; −1 otherwise.
    int dragged_row_ = -1;
};

}  // namespace tonvale
