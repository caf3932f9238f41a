/*
 * Plays a decoded mono recording through a time-stretcher on an output stream, with speed, pitch,
 * seek and loop set from the GUI thread. Engine owns the read cursor and the stretcher. The GUI
 * writes requests into its atomics, and the device callback takes them at the start of each block,
 * then publishes the heard frame and an ended flag that _poll reads every 16 ms. Decoding runs on
 * the global thread pool, and its result comes back through a queued call that is dropped if the
 * player is gone or generation_ has moved on. A stream is open only while playing; closing it
 * applies any seek the callback has not taken.
 */
#include "practice_player.h"

#include "core/engine/audio_backend.h"
#include "core/engine/output_defaults.h"
#include "core/engine/portaudio_backend.h"
#include "core/io/audio_decoder.h"
#include "core/sound/time_stretch.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

namespace tonvale {

namespace {

// The position moves on about sixty times a second while playing.
constexpr int POLL_MS = 16;
// Means "no request" for seek and "no loop" for the loop bounds; a real frame index is never
// negative.
constexpr std::int64_t NONE = -1;

// For example, 1500 ms gives 1500 * 44100 / 1000 = 66150 frames.
std::int64_t frames_of_ms(qint64 ms)
{
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(ms) * PracticePlayer::RATE / 1000.0));
}

qint64 ms_of_frames(double frames)
{
    return static_cast<qint64>(std::llround(frames * 1000.0 / PracticePlayer::RATE));
}

}  // namespace

// What the audio callback works on. The GUI thread only stores requests in the atomics
// while a stream runs; the callback applies them between blocks, so the stretcher
// itself is only ever touched by one thread at a time.
struct PracticePlayer::Engine final : sound::StretchSource {
    explicit Engine(std::shared_ptr<const std::vector<float>> audio)
        : samples(std::move(audio)), stretch(RATE)
    {
    }

    std::size_t read(float* out, std::size_t frames) override
    {
        const auto length = static_cast<std::int64_t>(samples->size());
        const std::int64_t loop_from = loop_start.load(std::memory_order_relaxed);
        // The loop end is clamped to the recording, so a loop reaching past the end wraps at the
        // last sample.
        const std::int64_t loop_to = std::min(loop_end.load(std::memory_order_relaxed), length);
        const bool looping = loop_from >= 0 && loop_to > loop_from;
        std::size_t done = 0;
        while (done < frames) {
            if (looping && (cursor >= loop_to || cursor < loop_from - RATE)) {
                // Back to the loop's start; a cursor far before it (a seek) plays up to it.
                if (cursor >= loop_to)
                    cursor = loop_from;
                else
                    break;
            }
            // Inside the loop a read stops at loop_to, so the wrap check above runs on the next
            // pass. At or past the recording's end, reading stops and fewer frames than asked are
            // returned.
            const std::int64_t end = looping && cursor < loop_to ? loop_to : length;
            if (cursor >= end)
                break;
            // Bounded by both the source left before `end` and the output still to fill.
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(end - cursor, static_cast<std::int64_t>(frames - done)));
            std::copy_n(samples->data() + cursor, n, out + done);
            cursor += static_cast<std::int64_t>(n);
            done += n;
        }
        return done;
    }

    // Runs on the device's thread: no allocation, no lock.
    void callback(float* out, unsigned long frames) noexcept
    {
        // The exchange takes the request, so each seek is applied once. Resetting the stretcher
        // drops input it still holds, so no old audio sounds after the jump. Clearing ended lets a
        // seek made after the end play again.
        if (const std::int64_t to = seek.exchange(NONE); to != NONE) {
            cursor = to;
            stretch.reset();
            ended.store(false);
        }
        // Only a changed value reaches the stretcher, so it is not set again on every block.
        if (const double s = speed.load(); s != stretch.speed())
            stretch.set_speed(s);
        if (const double p = pitch.load(); p != stretch.pitch())
            stretch.set_pitch(p);
        // Once ended, each block is silence until a seek or place clears the flag; _poll sees the
        // flag and stops.
        if (ended.load()) {
            std::fill_n(out, frames, 0.0f);
            return;
        }
        const std::size_t n = stretch.render(out, frames, *this);
        publish();
        // A short render means the source has run out, which is what _poll waits for.
        if (n < frames)
            ended.store(true);
    }

    // The source frame being heard: the read cursor less what the stretcher holds,
    // taken back around the loop when the cursor has just wrapped.
    void publish() noexcept
    {
        // For example, a cursor at 10000 with 2000 frames still in the stretcher gives a heard
        // frame of 8000.
        double at = static_cast<double>(cursor) - stretch.input_frames_behind();
        const std::int64_t loop_from = loop_start.load(std::memory_order_relaxed);
        const std::int64_t loop_to = loop_end.load(std::memory_order_relaxed);
        // After a wrap: with a loop of 44100..88200 and the cursor at 44300 with 500 frames
        // behind, at is 43800, below the start. Adding 44100 gives 87900, near the loop's end,
        // which is what still sounds.
        if (loop_from >= 0 && loop_to > loop_from && at < static_cast<double>(loop_from) &&
            cursor >= loop_from && cursor <= loop_to)
            at += static_cast<double>(loop_to - loop_from);
        heard.store(std::max(0.0, at));
    }

    // Before any stream runs (no callback can), the GUI thread moves the cursor itself.
    void place(std::int64_t frame)
    {
        // Writes the plain cursor and the stretcher directly, so it is only valid while no stream
        // runs.
        cursor = frame;
        stretch.reset();
        ended.store(false);
        publish();
    }

    std::shared_ptr<const std::vector<float>> samples;
    sound::TimeStretch stretch;
    // The next source frame to read; while a stream runs, only the callback touches it.
    std::int64_t cursor = 0;
    std::atomic<std::int64_t> seek{NONE};
    std::atomic<std::int64_t> loop_start{NONE};
    std::atomic<std::int64_t> loop_end{NONE};
    std::atomic<double> speed{1.0};
    std::atomic<double> pitch{0.0};
    // In source frames, fractional; position() converts it to milliseconds.
    std::atomic<double> heard{0.0};
    std::atomic<bool> ended{false};
};

PracticePlayer::PracticePlayer(QObject* parent) : QObject(parent)
{
    poll_timer_.setInterval(POLL_MS);
    // The timer runs only while a stream is open, from _open_stream until _close_stream.
    connect(&poll_timer_, &QTimer::timeout, this, &PracticePlayer::_poll);
}

PracticePlayer::~PracticePlayer() { _close_stream(); }

void PracticePlayer::set_backend(std::shared_ptr<sound::AudioBackend> backend)
{
    _close_stream();
    backend_ = std::move(backend);
}

void PracticePlayer::set_source(const QString& path)
{
    stop();
    ++generation_;  // a decode of the previous file still running is dropped
    // Clearing the flag lets the next play start a fresh decode of the new path.
    decoding_ = false;
    path_ = path;
    engine_.reset();
    samples_.reset();
    emit durationChanged(0);
}

void PracticePlayer::set_audio(std::shared_ptr<const std::vector<float>> samples)
{
    // Keeps the position across new audio: pending_ms_ before a decode, or the old heard frame. It
    // is clamped to the new length when placed.
    const qint64 at = position();
    _close_stream();
    samples_ = std::move(samples);
    engine_ = std::make_unique<Engine>(samples_);
    engine_->speed.store(speed_);
    engine_->pitch.store(pitch_);
    engine_->place(
        std::min<std::int64_t>(frames_of_ms(at), static_cast<std::int64_t>(samples_->size())));
    // The new engine's loop atomics start at NONE, so the stored loop is applied again.
    set_loop(loop_);
    emit durationChanged(duration());
    // A play that waited for the decode starts here.
    if (state_ == QMediaPlayer::PlayingState)
        _open_stream();
}

void PracticePlayer::set_speed(double speed)
{
    speed_ = std::clamp(speed, sound::TimeStretch::MIN_SPEED, sound::TimeStretch::MAX_SPEED);
    if (engine_)
        engine_->speed.store(speed_);
}

void PracticePlayer::set_pitch(int semitones)
{
    pitch_ = std::clamp(semitones, -sound::TimeStretch::MAX_SEMITONES,
                        sound::TimeStretch::MAX_SEMITONES);
    if (engine_)
        engine_->pitch.store(pitch_);
}

void PracticePlayer::set_loop(std::optional<std::pair<double, double>> loop)
{
    loop_ = loop;
    if (!engine_)
        return;
    // The end first, so the callback never sees a start beyond the end it knows.
    if (loop && loop->second > loop->first) {
        // Seconds to frames, truncated: 1.25 s gives 55125.
        engine_->loop_end.store(static_cast<std::int64_t>(loop->second * RATE));
        engine_->loop_start.store(static_cast<std::int64_t>(loop->first * RATE));
    } else {
        // An empty or reversed range clears the loop.
        engine_->loop_start.store(NONE);
        engine_->loop_end.store(NONE);
    }
}

void PracticePlayer::play()
{
    if (state_ == QMediaPlayer::PlayingState)
        return;
    _set_state(QMediaPlayer::PlayingState);
    if (!engine_) {
        _decode();  // plays once the audio is there
        return;
    }
    // After the recording's end, play starts again from its beginning.
    if (engine_->ended.load())
        engine_->place(0);
    _open_stream();
}

void PracticePlayer::pause()
{
    if (state_ != QMediaPlayer::PlayingState)
        return;
    _close_stream();
    _set_state(QMediaPlayer::PausedState);
    emit positionChanged(position());
}

void PracticePlayer::stop()
{
    _close_stream();
    if (engine_)
        engine_->place(0);
    else
        pending_ms_ = 0;
    _set_state(QMediaPlayer::StoppedState);
    emit positionChanged(0);
}

void PracticePlayer::setPosition(qint64 position_ms)
{
    const qint64 limit = duration();
    // With no duration yet, only the lower bound applies. Otherwise, for example, 90000 ms on a
    // 60000 ms recording becomes 60000.
    position_ms = std::max<qint64>(0, limit > 0 ? std::min(position_ms, limit) : position_ms);
    if (!engine_) {
        pending_ms_ = position_ms;
    } else if (stream_) {
        // The callback takes the seek on its next block. heard is set at once, so position()
        // reports the new place before then.
        engine_->seek.store(frames_of_ms(position_ms));
        engine_->heard.store(static_cast<double>(frames_of_ms(position_ms)));
    } else {
        engine_->place(frames_of_ms(position_ms));
    }
    emit positionChanged(position_ms);
}

qint64 PracticePlayer::position() const
{
    return engine_ ? ms_of_frames(engine_->heard.load()) : pending_ms_;
}

qint64 PracticePlayer::duration() const
{
    return samples_ ? ms_of_frames(static_cast<double>(samples_->size())) : 0;
}

void PracticePlayer::_decode()
{
    // One decode at a time, none once audio is loaded, and none without a path.
    if (decoding_ || engine_ || path_.isEmpty())
        return;
    decoding_ = true;
    const int generation = generation_;
    const std::string local = QFile::encodeName(path_).toStdString();
    // The QPointer lets the queued result tell whether the player has been destroyed meanwhile.
    QPointer<PracticePlayer> self(this);
    // On the global pool, which the application waits for as it ends.
    QThreadPool::globalInstance()->start([self, generation, local] {
        std::shared_ptr<const std::vector<float>> samples;
        QString problem;
        try {
            samples = std::make_shared<const std::vector<float>>(
                analysis::load_audio_mono(local, RATE, MAX_SECONDS).samples);
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        }
        QCoreApplication* app = QCoreApplication::instance();
        // With no application object left, the decoded result is discarded.
        if (!app)
            return;
        // Queued to the application object, so the lambda runs on the GUI thread whether or not
        // the player still exists.
        QMetaObject::invokeMethod(
            app,
            [self, generation, samples, problem] {
                // A stale result: set_source has raised generation_ since this decode began.
                if (!self || self->generation_ != generation)
                    return;
                self->decoding_ = false;
                // On failure the waiting play is cancelled, the state becomes stopped and the
                // message is reported.
                if (!samples) {
                    self->_set_state(QMediaPlayer::StoppedState);
                    emit self->errorOccurred(problem);
                    return;
                }
                self->set_audio(samples);
            },
            Qt::QueuedConnection);
    });
}

void PracticePlayer::_open_stream()
{
    if (stream_ || !engine_)
        return;
    try {
        if (!backend_)
            backend_ = sound::default_audio_backend();
        const sound::OutputDefaults& defaults = sound::output_defaults();
        sound::StreamSettings settings;
        // The configured output device if one is set, otherwise the backend's default.
        settings.device_index = defaults.device.output.value_or(backend_->default_output_device());
        settings.sample_rate = RATE;
        settings.frames_per_buffer = defaults.block_size;
        settings.latency = sound::Latency::High;
        // The callback keeps a raw pointer. Each path shown that replaces or drops engine_ closes
        // the stream first.
        Engine* engine = engine_.get();
        stream_ =
            backend_->open_output_stream(settings, [engine](float* out, unsigned long frames) {
                engine->callback(out, frames);
            });
    } catch (const std::exception& e) {
        // On failure the state becomes stopped and the poll timer is not started.
        _set_state(QMediaPlayer::StoppedState);
        emit errorOccurred(QString::fromUtf8(e.what()));
        return;
    }
    poll_timer_.start();
}

void PracticePlayer::_close_stream()
{
    poll_timer_.stop();
    // Destroying the stream waits for its callback, which then never runs again.
    stream_.reset();
    if (engine_) {
        // A seek the callback never took is applied directly, so it is not lost.
        if (const std::int64_t to = engine_->seek.exchange(NONE); to != NONE)
            engine_->place(to);
    }
}

void PracticePlayer::_set_state(QMediaPlayer::PlaybackState state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit playbackStateChanged(state);
}

void PracticePlayer::_poll()
{
    if (!engine_)
        return;
    // An end with a seek still waiting for the callback is not the end, since taking the seek
    // clears ended.
    if (engine_->ended.load() && !(stream_ && engine_->seek.load() != NONE)) {
        // The end of the recording: stopped at its start, as the Stop button leaves it.
        stop();
        return;
    }
    emit positionChanged(position());
}

}  // namespace tonvale
