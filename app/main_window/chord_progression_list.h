#pragma once

#include <QListWidget>
#include <QListWidgetItem>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

class QDrag;
class QMimeData;

namespace tonvale {

class TonvaleGUI;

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
// the window, one entry or (from the empty area) the whole progression.
class ChordProgressionList : public QListWidget {
    Q_OBJECT
public:
    explicit ChordProgressionList(TonvaleGUI* main_window, QWidget* parent = nullptr);

    TonvaleGUI* main_window;
    // Last left-button press in viewport coordinates.
    std::optional<QPoint> drag_start_position;
    // Runs the drag loop, blocking until the drop ends. Tests swap in a
    // recorder so no nested drag loop is needed.
    std::function<void(QDrag&, Qt::DropActions)> run_drag;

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
};

}  // namespace tonvale
