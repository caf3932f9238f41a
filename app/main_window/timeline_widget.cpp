/*
 * Draws the timeline lanes and turns mouse and wheel input into seeks, loops, zoom and scrolling.
 * Everything except the playhead is painted into a cached pixmap by _render_background. Changes to
 * the view, the data, the size or the palette call _invalidate, and paintEvent rebuilds the cache
 * only after that. The playhead is drawn over the cache on every paint. A press in the ruler
 * starts a loop drag from a bar-snapped anchor, a press below it starts a seek drag, and any
 * release ends both.
 */
#include "timeline_widget.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tonvale {

namespace {

// The lanes stack from the top: ruler 0–16, waveform 16–44, chords 44–60, key 60–74, for 74 in
// all.
constexpr int WAVE_TOP = TimelineWidget::RULER_HEIGHT;
constexpr int CHORD_TOP = WAVE_TOP + TimelineWidget::WAVE_HEIGHT;
constexpr int KEY_TOP = CHORD_TOP + TimelineWidget::CHORD_HEIGHT;
constexpr int TOTAL_HEIGHT = KEY_TOP + TimelineWidget::KEY_HEIGHT;
// One wheel notch zooms by this factor.
constexpr double WHEEL_ZOOM = 1.25;

}  // namespace

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("timeline"));
    // Move events then arrive only while a button is held, which is all the drag handling needs.
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Click or drag to move through the recording; the wheel zooms "
                              "(Shift+wheel scrolls); drag on the bar numbers to loop a "
                              "passage, double-click them to end the loop"));
    // The width at construction is provisional; resizeEvent passes on the real one.
    mapping_.set_width(width());
}

QSize TimelineWidget::sizeHint() const { return {600, TOTAL_HEIGHT}; }

QSize TimelineWidget::minimumSizeHint() const { return {200, TOTAL_HEIGHT}; }

void TimelineWidget::reset(double duration_s)
{
    peaks_ = {};
    bars_.clear();
    key_.clear();
    loop_.reset();
    position_s_ = 0.0;
    // A fresh mapping returns zoom and view start to the whole recording. Its width starts at 1,
    // so the widget's width is set again.
    mapping_ = TimelineMapping{};
    mapping_.set_width(width());
    mapping_.set_duration(duration_s);
    // Emitted even when there was no loop before.
    emit loop_changed();
    _invalidate();
}

void TimelineWidget::set_duration(double duration_s)
{
    mapping_.set_duration(duration_s);
    _invalidate();
}

void TimelineWidget::set_peaks(const WaveformPeaks& peaks)
{
    peaks_ = peaks;
    // The peaks supply the duration only when none is known yet.
    if (mapping_.duration() <= 0.0)
        mapping_.set_duration(peaks.duration);
    _invalidate();
}

void TimelineWidget::set_song(const QVector<SongBar>& bars, int beats_per_bar, const QString& key)
{
    bars_ = bars;
    // At least one beat per bar, because drawing divides a bar's width by it.
    beats_per_bar_ = std::max(1, beats_per_bar);
    key_ = key;
    _invalidate();
}

void TimelineWidget::set_position(qint64 position_ms)
{
    position_s_ = static_cast<double>(std::max<qint64>(0, position_ms)) / 1000.0;
    const double before = mapping_.view_start();
    mapping_.follow(position_s_);
    // A page turn needs a new background. Otherwise only the playhead moved, and a plain update
    // reuses the cache.
    if (mapping_.view_start() != before)
        _invalidate();
    else
        update();
}

void TimelineWidget::set_loop(double from_s, double to_s)
{
    // The ends may arrive in either order, as from a drag to the left.
    if (from_s > to_s)
        std::swap(from_s, to_s);
    from_s = std::clamp(from_s, 0.0, mapping_.duration());
    to_s = std::clamp(to_s, 0.0, mapping_.duration());
    // A loop shorter than 50 ms clears the loop instead, and so does any loop while the duration
    // is zero, since both ends clamp to 0.
    if (to_s - from_s < 0.05) {
        clear_loop();
        return;
    }
    loop_ = std::pair{from_s, to_s};
    emit loop_changed();
    _invalidate();
}

void TimelineWidget::clear_loop()
{
    if (!loop_)
        return;
    loop_.reset();
    emit loop_changed();
    _invalidate();
}

void TimelineWidget::zoom_at(double zoom, double anchor_s)
{
    mapping_.zoom_at(zoom, anchor_s);
    _invalidate();
}

double TimelineWidget::_snap(double seconds) const
{
    if (bars_.isEmpty())
        return seconds;
    // Starts from the first bar's start and moves only to a strictly closer boundary, so a tie
    // keeps the earlier one. Each bar's end is tried as well, so the last bar's end can be chosen.
    double best = bars_.front().start;
    auto consider = [&](double t) {
        if (std::abs(t - seconds) < std::abs(best - seconds))
            best = t;
    };
    for (const SongBar& bar : bars_) {
        consider(bar.start);
        consider(bar.end);
    }
    return best;
}

void TimelineWidget::_seek_to_x(double x)
{
    const double t = mapping_.time_at(x);
    position_s_ = t;
    update();
    // Rounded to the nearest millisecond. position_s_ is set first, so the playhead moves before
    // the player answers.
    emit seek_requested(static_cast<qint64>(std::llround(t * 1000.0)));
}

void TimelineWidget::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and presses before a duration is known, go to the default handling.
    if (event->button() != Qt::LeftButton || mapping_.duration() <= 0.0) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    if (pos.y() < RULER_HEIGHT) {
        // Only the anchor is stored here; a loop appears once a move snaps to a different
        // boundary.
        loop_anchor_ = _snap(mapping_.time_at(pos.x()));
    } else {
        seeking_ = true;
        _seek_to_x(pos.x());
    }
    event->accept();
}

void TimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (loop_anchor_) {
        const double t = _snap(mapping_.time_at(pos.x()));
        // A move that snaps back to the anchor leaves the current loop unchanged.
        if (t != *loop_anchor_)
            set_loop(*loop_anchor_, t);
    } else if (seeking_) {
        _seek_to_x(pos.x());
    }
    event->accept();
}

void TimelineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release ends whichever drag was active.
    loop_anchor_.reset();
    seeking_ = false;
    event->accept();
}

void TimelineWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->position().y() < RULER_HEIGHT)
        clear_loop();
    event->accept();
}

void TimelineWidget::wheelEvent(QWheelEvent* event)
{
    // 120 angle units make one standard notch, so a notch gives 1 and finer wheels give fractions.
    const double notches = event->angleDelta().y() / 120.0;
    if (mapping_.duration() <= 0.0 || notches == 0.0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift scrolls an eighth of the view per notch, and a positive notch moves toward the
        // start.
        mapping_.scroll_to(mapping_.view_start() - notches * mapping_.view_length() / 8.0);
    } else {
        const double anchor = mapping_.time_at(event->position().x());
        // Each notch multiplies the zoom by 1.25 around the moment under the pointer: two notches
        // from zoom 2 give 3.125, which the mapping then clamps.
        mapping_.zoom_at(mapping_.zoom() * std::pow(WHEEL_ZOOM, notches), anchor);
    }
    _invalidate();
    event->accept();
}

void TimelineWidget::resizeEvent(QResizeEvent* event)
{
    mapping_.set_width(width());
    _invalidate();
    QWidget::resizeEvent(event);
}

void TimelineWidget::changeEvent(QEvent* event)
{
    // A new theme brings new colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        _invalidate();
    QWidget::changeEvent(event);
}

void TimelineWidget::_invalidate()
{
    background_valid_ = false;
    update();
}

void TimelineWidget::_render_background()
{
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels and tagged with the ratio, so it is drawn at full
    // resolution while the painter uses logical coordinates.
    background_ = QPixmap(QSize(width(), TOTAL_HEIGHT) * dpr);
    background_.setDevicePixelRatio(dpr);
    const QPalette pal = palette();
    background_.fill(pal.color(QPalette::Window));
    QPainter p(&background_);
    const QColor text = pal.color(QPalette::WindowText);
    const QColor accent = pal.color(QPalette::Highlight);
    QColor grid = text;
    grid.setAlpha(40);
    QColor strong_grid = text;
    strong_grid.setAlpha(90);
    const double w = width();
    const double view_end = mapping_.view_start() + mapping_.view_length();

    // Lane backgrounds: the ruler and the lower lanes a shade off the waveform's.
    QColor lane = pal.color(QPalette::AlternateBase);
    p.fillRect(QRectF(0, 0, w, RULER_HEIGHT), lane);
    p.fillRect(QRectF(0, CHORD_TOP, w, CHORD_HEIGHT + KEY_HEIGHT), lane);

    if (loop_) {
        QColor loop_fill = accent;
        loop_fill.setAlpha(60);
        const double x0 = mapping_.x_of(loop_->first);
        const double x1 = mapping_.x_of(loop_->second);
        // The loop tint spans every lane, with a solid 4-pixel strip at the top. Its x values may
        // lie outside the widget when the loop is only partly in view.
        p.fillRect(QRectF(x0, 0, x1 - x0, TOTAL_HEIGHT), loop_fill);
        p.fillRect(QRectF(x0, 0, x1 - x0, 4), accent);
    }

    // The waveform: one column per pixel from the overview.
    if (!peaks_.empty()) {
        QColor wave = accent;
        p.setPen(wave);
        const double mid = WAVE_TOP + WAVE_HEIGHT / 2.0;
        const double half = WAVE_HEIGHT / 2.0 - 2.0;
        // Seconds per pixel. Each column asks the overview for the span it covers and draws from
        // the highest to the lowest value, with positive samples drawn upward.
        const double per_px = mapping_.view_length() / w;
        for (int x = 0; x < width(); ++x) {
            const double t0 = mapping_.view_start() + x * per_px;
            const auto [lo, hi] = peaks_.range(t0, t0 + per_px);
            // The extra half pixel on the lower end means a column where lo equals hi still draws
            // a short mark.
            p.drawLine(QLineF(x + 0.5, mid - hi * half, x + 0.5, mid - lo * half + 0.5));
        }
    }

    // Bars: lines through every lane, beats in the waveform, numbers and chords between.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    const QFontMetrics fm(small);
    double last_number_x = -1e9;
    double last_chord_right = -1e9;
    for (int i = 0; i < bars_.size(); ++i) {
        const SongBar& bar = bars_[i];
        // Bars that overlap an edge are still drawn, clipped by the pixmap.
        if (bar.end < mapping_.view_start() || bar.start > view_end)
            continue;
        const double x0 = mapping_.x_of(bar.start);
        const double x1 = mapping_.x_of(bar.end);
        p.setPen(strong_grid);
        // Bar lines run through the ruler, waveform and chord lanes and stop above the key lane.
        p.drawLine(QLineF(x0, 0, x0, TOTAL_HEIGHT - KEY_HEIGHT));
        p.setPen(grid);
        const double beat_px = (x1 - x0) / beats_per_bar_;
        // Beat lines are drawn only when beats are at least 6 px apart, so a zoomed-out view is
        // not filled with grid.
        if (beat_px >= 6.0)
            for (int b = 1; b < beats_per_bar_; ++b)
                p.drawLine(QLineF(x0 + b * beat_px, WAVE_TOP, x0 + b * beat_px, CHORD_TOP));
        p.setPen(text);
        const QString number = QString::number(i + 1);
        // Numbers thin out when the bars are narrow, so they never overlap.
        if (x0 - last_number_x >= fm.horizontalAdvance(number) + 6) {
            p.drawText(QRectF(x0 + 3, 0, 60, RULER_HEIGHT), Qt::AlignVCenter | Qt::AlignLeft,
                       number);
            last_number_x = x0;
        }
        // A chord name is written only where it differs from the previous bar and would not
        // overlap the last name written. "N" and empty chords are never written.
        if (!bar.chord.isEmpty() && bar.chord != QStringLiteral("N") &&
            (i == 0 || bars_[i - 1].chord != bar.chord) && x0 + 3 >= last_chord_right) {
            // The text box is at least 40 px wide, so a narrow bar can still start its name.
            p.drawText(QRectF(x0 + 3, CHORD_TOP, std::max(40.0, x1 - x0), CHORD_HEIGHT),
                       Qt::AlignVCenter | Qt::AlignLeft, bar.chord);
            last_chord_right = x0 + 3 + fm.horizontalAdvance(bar.chord) + 6;
        }
    }

    if (!key_.isEmpty()) {
        p.setPen(text);
        p.drawText(QRectF(4, KEY_TOP, w - 8, KEY_HEIGHT), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Key: ") + key_);
    }
    p.setPen(grid);
    p.drawLine(QLineF(0, CHORD_TOP, w, CHORD_TOP));
    p.drawLine(QLineF(0, WAVE_TOP, w, WAVE_TOP));
    background_valid_ = true;
}

void TimelineWidget::paintEvent(QPaintEvent*)
{
    // The cache is also rebuilt when its size no longer matches, for example after a change of
    // pixel ratio.
    if (!background_valid_ ||
        background_.size() != QSize(width(), TOTAL_HEIGHT) * devicePixelRatioF())
        _render_background();
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
    // No playhead is drawn until a duration is known.
    if (mapping_.duration() <= 0.0)
        return;
    const double x = mapping_.x_of(position_s_);
    // The playhead is drawn only while it lies inside the view.
    if (x >= 0.0 && x <= width()) {
        // The same red on every theme: it must stand out from both waveform and grid.
        QPen pen(QColor(230, 60, 60));
        pen.setWidthF(1.5);
        p.setPen(pen);
        p.drawLine(QLineF(x, 0, x, TOTAL_HEIGHT));
    }
}

}  // namespace tonvale
