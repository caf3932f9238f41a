#include "tonvale_gui.h"

#include "timeline_widget.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <exception>

namespace tonvale {

namespace {

// About sixty frames a second for the playhead while the recording plays.
constexpr int PLAYHEAD_FRAME_MS = 16;

}  // namespace

QHBoxLayout* TonvaleGUI::_create_timeline_ui()
{
    auto* row = new QHBoxLayout();
    timeline = new TimelineWidget();
    time_label = new QLabel(QStringLiteral("0:00 / 0:00"));
    time_label->setObjectName(QStringLiteral("timeLabel"));
    time_label->setToolTip(QStringLiteral("Playback position and length of the recording"));
    time_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    time_label->setMinimumWidth(time_label->fontMetrics().horizontalAdvance("0:00:00 / 0:00:00"));
    row->addWidget(timeline, 1);
    row->addWidget(time_label);
    _playhead_timer = new QTimer(this);
    _playhead_timer->setInterval(PLAYHEAD_FRAME_MS);
    return row;
}

void TonvaleGUI::_connect_timeline()
{
    connect(timeline, &TimelineWidget::seek_requested, this,
            [this](qint64 ms) { set_audio_position(static_cast<int>(ms)); });
    connect(_playhead_timer, &QTimer::timeout, this,
            [this] { _on_position_for_timeline(player->position()); });
}

void TonvaleGUI::_on_position_for_timeline(qint64 position_ms)
{
    // The loop sends playback back to its start once it reaches its end.
    // The practice player loops on its own, without the gap a seek would leave.
    if (const auto loop = timeline->loop();
        loop && !_practising() && player && player->playbackState() == QMediaPlayer::PlayingState &&
        static_cast<double>(position_ms) / 1000.0 >= loop->second) {
        const auto start_ms = static_cast<qint64>(loop->first * 1000.0);
        player->setPosition(start_ms);
        position_ms = start_ms;
    }
    timeline->set_position(position_ms);
    _update_time_label();
}

void TonvaleGUI::_update_time_label()
{
    const double duration = player ? static_cast<double>(player->duration()) / 1000.0 : 0.0;
    time_label->setText(QString::fromStdString(format_clock(timeline->position())) +
                        QStringLiteral(" / ") +
                        QString::fromStdString(format_clock(
                            duration > 0.0 ? duration : timeline->mapping().duration())));
}

void TonvaleGUI::_start_timeline(const QString& path)
{
    timeline->reset(0.0);
    _update_time_label();
    const int generation = ++_peaks_generation;
    QPointer<TonvaleGUI> window(this);
    const std::string local = QFile::encodeName(path).toStdString();
    // On the global pool, which the application waits for as it ends; a window closed
    // meanwhile simply never receives the result.
    QThreadPool::globalInstance()->start([window, generation, local] {
        WaveformPeaks peaks;
        try {
            peaks = peaks_of_file(local);
        } catch (const std::exception&) {
            return;  // the load itself already said what is wrong with the file
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [window, generation, peaks = std::move(peaks)] {
                if (window && window->_peaks_generation == generation) {
                    window->timeline->set_peaks(peaks);
                    window->_update_time_label();
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tonvale
