#pragma once

#include "analysis_result.h"
#include "timeline_mapping.h"
#include "timeline_peaks.h"

#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

#include <optional>
#include <utility>

namespace tonvale {

// The recording as a picture, under the playback row: bar numbers (drag there to set a
// loop), the waveform with the beat grid, the song's chords bar by bar and the key.
// A click or drag in the lower lanes seeks, the wheel zooms around the pointer (with
// Shift it scrolls), and the playhead follows playback.
class TimelineWidget : public QWidget {
    Q_OBJECT
public:
    explicit TimelineWidget(QWidget* parent = nullptr);

    // Lane heights, top to bottom.
    static constexpr int RULER_HEIGHT = 16;
    static constexpr int WAVE_HEIGHT = 28;
    static constexpr int CHORD_HEIGHT = 16;
    static constexpr int KEY_HEIGHT = 14;

    const TimelineMapping& mapping() const { return mapping_; }
    double position() const { return position_s_; }
    // The loop in seconds, snapped to bars when there are bars.
    std::optional<std::pair<double, double>> loop() const { return loop_; }
    const WaveformPeaks& peaks() const { return peaks_; }
    // The chords and the key as the lanes show them.
    const QVector<SongBar>& bars() const { return bars_; }
    const QString& key() const { return key_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // A new recording: no peaks, bars or loop yet.
    void reset(double duration_s);
    void set_duration(double duration_s);
    void set_peaks(const tonvale::WaveformPeaks& peaks);
    // The bars with their chord names as shown, the beats per bar, and the key as shown.
    void set_song(const QVector<tonvale::SongBar>& bars, int beats_per_bar, const QString& key);
    void set_position(qint64 position_ms);
    void set_loop(double from_s, double to_s);
    void clear_loop();
    void zoom_at(double zoom, double anchor_s);

signals:
    void seek_requested(qint64 position_ms);
    void loop_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Everything but the playhead, drawn again only when the view or the data change.
    void _render_background();
    void _invalidate();
    // The bar boundary nearest to `seconds` (the moment itself without bars).
    double _snap(double seconds) const;
    void _seek_to_x(double x);

    TimelineMapping mapping_;
    WaveformPeaks peaks_;
    QVector<SongBar> bars_;
    int beats_per_bar_ = 4;
    QString key_;
    double position_s_ = 0.0;
    std::optional<std::pair<double, double>> loop_;
    std::optional<double> loop_anchor_;  // while dragging on the ruler
    bool seeking_ = false;
    QPixmap background_;
    bool background_valid_ = false;
};

}  // namespace tonvale
