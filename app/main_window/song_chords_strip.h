#pragma once

#include "analysis_result.h"

#include <QStringList>
#include <QVector>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tonvale {

// The index of the bar sounding at `seconds`, or −1 before the first and after
// the last bar and for an empty list.
int bar_at(const QVector<SongBar>& bars, double seconds);

// The recording's chords bar by bar, below key and tempo: a scrollable row of
// bars, the one playing highlighted; a click on a bar asks to seek there, and
// "Use Song Chords" offers the bars' chords to the progression.
class SongChordsStrip : public QWidget {
    Q_OBJECT
public:
    explicit SongChordsStrip(QWidget* parent = nullptr);

    QLabel* title_label = nullptr;
    QListWidget* bar_list = nullptr;
    QPushButton* use_button = nullptr;

    const QVector<SongBar>& bars() const { return bars_; }
    // One chord per bar, bars without a chord left out: each progression entry
    // lasts a bar, so the progression keeps the song's harmonic rhythm.
    QStringList progression() const;
    // The highlighted bar, or −1.
    int current_bar() const;

public slots:
    void set_bars(const QVector<SongBar>& bars);
    void clear();
    // Highlights the bar at the player's position.
    void set_position(qint64 position_ms);

signals:
    void seek_requested(qint64 position_ms);
    void use_requested(const QStringList& chords);

private:
    void _on_bar_clicked(QListWidgetItem* item);
    int _item_height() const;

    QVector<SongBar> bars_;
};

}  // namespace tonvale
