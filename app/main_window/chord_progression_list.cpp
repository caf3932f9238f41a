#include "chord_progression_list.h"

#include "app/common/dialogs.h"
#include "midi_drag_data.h"
#include "progression.h"
#include "tonvale_gui.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace tonvale {

ChordItem::ChordItem(const QString& chord_name) : QListWidgetItem(chord_name)
{
    setFlags(flags() | Qt::ItemIsDragEnabled | Qt::ItemIsEditable);
    setToolTip(QStringLiteral("Double-click to edit. Drag to export '") + chord_name +
               QStringLiteral(".mid'."));
}

ChordProgressionList::ChordProgressionList(TonvaleGUI* main_window, QWidget* parent)
    : QListWidget(parent), main_window(main_window),
      run_drag([](QDrag& drag, Qt::DropActions actions) { drag.exec(actions); })
{
    // InternalMove accepts only moves from this list; the export drag offers
    // copy alone, so nothing can reorder the entries.
    setDragDropMode(QAbstractItemView::InternalMove);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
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
    if (!entered || entered->isEmpty() || entered->trimmed() == old_text)
        return;

    if (parse_chord_text(*entered))
        item->setText(entered->trimmed());
    else
        dialogs().warning(this, QStringLiteral("Invalid Chord"),
                          QStringLiteral("Could not understand chord '") + *entered +
                              QStringLiteral("'."));
}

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
    run_drag(*drag, Qt::CopyAction);
    drag->deleteLater();
    drag_start_position.reset();
}

std::optional<DragPlan> ChordProgressionList::_plan_drag(Qt::MouseButtons buttons,
                                                         const QPoint& pos) const
{
    if (!(buttons & Qt::LeftButton) || !drag_start_position)
        return std::nullopt;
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
    auto chord = parse_chord_text(item->text());
    if (!chord || !main_window)
        return nullptr;
    return create_midi_mime_data(main_window->apply_midi_effects(single_chord_stream(*chord)),
                                 SINGLE_CHORD_FILE_NAME);
}

std::unique_ptr<QMimeData> ChordProgressionList::_create_progression_midi_data()
{
    if (count() == 0 || !main_window)
        return nullptr;
    return create_midi_mime_data(main_window->create_progression_stream(), PROGRESSION_FILE_NAME);
}

QDrag* ChordProgressionList::_create_drag(std::unique_ptr<QMimeData> mime_data, const QString& text)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(mime_data.release());

    QPixmap pixmap(fontMetrics().horizontalAdvance(text) + 24, 32);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::darkGray);
        painter.setPen(Qt::lightGray);
        painter.drawRoundedRect(pixmap.rect().adjusted(0, 0, -1, -1), 8, 8);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    }
    drag->setPixmap(pixmap);
    return drag;
}

}  // namespace tonvale
