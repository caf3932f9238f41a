/*
 * Shows a recording's bars as a horizontal, single-selection list of bar numbers and chords, and
 * turns the list into seek and progression requests. set_bars stores the bars and rebuilds one
 * item per bar in order, so list rows equal bar indexes. set_position maps a player position to a
 * bar through bar_at and highlights it. A click emits the bar's start; the button emits the chords
 * that progression() keeps. clear is set_bars with no bars, which also disables the button.
 */
#include "song_chords_strip.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonvale {

namespace {

QString clock_text(double seconds)
{
    // The time is rounded to tenths before it is split, so the fields never disagree: 59.96 s
    // becomes 600 tenths and shows 1:00.0. Negative times show 0:00.0.
    const int tenths = static_cast<int>(std::lround(std::max(0.0, seconds) * 10.0));
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

}  // namespace

int bar_at(const QVector<SongBar>& bars, double seconds)
{
    // Finds the first bar whose start is after `seconds`, which needs the bars sorted by start.
    // The bar before it is the last one to have started.
    const auto after = std::upper_bound(bars.begin(), bars.end(), seconds,
                                        [](double t, const SongBar& bar) { return t < bar.start; });
    if (after == bars.begin())
        return -1;
    const auto index = static_cast<int>(after - bars.begin()) - 1;
    // A gap between that bar's end and the next start gives −1. The end is exclusive, so at
    // exactly bar.end this bar is no longer current.
    return seconds < bars[index].end ? index : -1;
}

SongChordsStrip::SongChordsStrip(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    title_label = new QLabel(QStringLiteral("Song Chords"));
    header->addWidget(title_label);
    header->addStretch();
    use_button = new QPushButton(QStringLiteral("Use Song Chords"));
    use_button->setToolTip(
        QStringLiteral("Put the song's chords, one per bar, into the progression"));
    header->addWidget(use_button);
    layout->addLayout(header);

    bar_list = new QListWidget();
    bar_list->setObjectName(QStringLiteral("songChordsBars"));
    bar_list->setFlow(QListView::LeftToRight);
    bar_list->setWrapping(false);
    bar_list->setSelectionMode(QAbstractItemView::SingleSelection);
    bar_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bar_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bar_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar_list->setUniformItemSizes(true);
    bar_list->setSpacing(2);
    // Two lines of text (bar number, chord), the scroll bar, and room for the
    // frame and padding a theme's style sheet gives list widgets.
    bar_list->setFixedHeight(_item_height() + bar_list->horizontalScrollBar()->sizeHint().height() +
                             32);
    layout->addWidget(bar_list);

    connect(bar_list, &QListWidget::itemClicked, this, &SongChordsStrip::_on_bar_clicked);
    connect(use_button, &QPushButton::clicked, this, [this] { emit use_requested(progression()); });
    // Runs after the connections are made, so the strip starts empty with the button disabled.
    clear();
}

QStringList SongChordsStrip::progression() const
{
    QStringList names;
    // Bars whose chord is "N" or empty are skipped, so the list can be shorter than the bar count.
    for (const SongBar& bar : bars_)
        if (bar.chord != QStringLiteral("N") && !bar.chord.isEmpty())
            names << bar.chord;
    return names;
}

int SongChordsStrip::current_bar() const
{
    const auto selected = bar_list->selectedItems();
    // The row is the bar index because set_bars adds the items in bar order.
    return selected.isEmpty() ? -1 : bar_list->row(selected.front());
}

void SongChordsStrip::set_bars(const QVector<SongBar>& bars)
{
    bars_ = bars;
    bar_list->clear();
    // Every item gets the same width, enough for a long name such as C#maj7 plus padding, which
    // matches the uniform item sizes set on the list.
    const int min_width = bar_list->fontMetrics().horizontalAdvance(QStringLiteral("C#maj7")) + 16;
    for (int i = 0; i < bars_.size(); ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("%1\n%2").arg(i + 1).arg(bars_[i].chord));
        item->setTextAlignment(Qt::AlignCenter);
        item->setToolTip(QStringLiteral("Bar %1 at %2").arg(i + 1).arg(clock_text(bars_[i].start)));
        item->setSizeHint(QSize(min_width, _item_height()));
        bar_list->addItem(item);
    }
    use_button->setEnabled(!progression().isEmpty());
}

void SongChordsStrip::clear() { set_bars({}); }

int SongChordsStrip::_item_height() const { return 2 * bar_list->fontMetrics().height() + 8; }

void SongChordsStrip::set_position(qint64 position_ms)
{
    const int index = bar_at(bars_, static_cast<double>(position_ms) / 1000.0);
    // Returning when nothing changed avoids reselecting and rescrolling on each position tick. It
    // also covers a position outside every bar while nothing is selected.
    if (index == current_bar())
        return;
    if (index < 0) {
        bar_list->clearSelection();
        return;
    }
    // ClearAndSelect keeps a single bar highlighted, and scrollToItem keeps it in view as playback
    // moves on.
    bar_list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    bar_list->scrollToItem(bar_list->item(index));
}

void SongChordsStrip::_on_bar_clicked(QListWidgetItem* item)
{
    const int index = bar_list->row(item);
    // Rows that do not match a stored bar are ignored.
    if (index < 0 || index >= bars_.size())
        return;
    // Rounded up so that the position lands inside the bar, not on the one before.
    emit seek_requested(static_cast<qint64>(std::ceil(bars_[index].start * 1000.0)));
}

}  // namespace tonvale
