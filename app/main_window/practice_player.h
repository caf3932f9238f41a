#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sound {
class AudioBackend;
class OutputStream;
}  // namespace sound

namespace tonvale {

// Practice playback: the recording slower or faster without going flat or sharp, or in
// another key at the same speed, looping a passage if asked. The recording is decoded
// behind the window the first time it is needed; the stretched audio goes to the default
// output through the audio layer the piano uses. Reports its state and position as the
// media player does, so the window drives either the same way. Lives on the GUI thread.
class PracticePlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int RATE = 44100;
    // Longer recordings play their first hour: 640 MB of samples is already a lot.
    static constexpr double MAX_SECONDS = 3600.0;

    explicit PracticePlayer(QObject* parent = nullptr);
    ~PracticePlayer() override;

    // Where the audio goes; the process's PortAudio layer when not set.
    void set_backend(std::shared_ptr<sound::AudioBackend> backend);

    // A new recording, stopped at its start; decoded on the first play.
    void set_source(const QString& path);
    // Audio already decoded, mono at RATE (tests, and the decode's result).
    void set_audio(std::shared_ptr<const std::vector<float>> samples);
    bool has_audio() const { return samples_ != nullptr; }

    // 0.5 to 1.5 (1 is the recording's own speed), and semitones from -12 to 12.
    void set_speed(double speed);
    void set_pitch(int semitones);
    double speed() const { return speed_; }
    int pitch() const { return pitch_; }
    // True at the recording's own speed and key.
    bool is_neutral() const { return speed_ == 1.0 && pitch_ == 0; }

    // Playback repeats from..to (seconds) once it reaches `to`; nothing clears it.
    void set_loop(std::optional<std::pair<double, double>> loop);

    // Starts decoding the recording behind the window, so a later play starts at once.
    void prepare() { _decode(); }
    // Before the audio is decoded, play waits for it and starts as soon as it is there.
    void play();
    void pause();
    void stop();
    void setPosition(qint64 position_ms);
    qint64 position() const;
    qint64 duration() const;
    QMediaPlayer::PlaybackState playbackState() const { return state_; }
    // True while the recording is being decoded for a play that waits.
    bool is_preparing() const { return decoding_; }

signals:
    void positionChanged(qint64 position_ms);
    void durationChanged(qint64 duration_ms);
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    // Why nothing plays: an undecodable file, no audio output.
    void errorOccurred(const QString& message);

private:
    struct Engine;

    void _decode();
    void _open_stream();
    void _close_stream();
    void _set_state(QMediaPlayer::PlaybackState state);
    void _poll();

    std::shared_ptr<sound::AudioBackend> backend_;
    std::shared_ptr<const std::vector<float>> samples_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<sound::OutputStream> stream_;
    QString path_;
    std::optional<std::pair<double, double>> loop_;
    qint64 pending_ms_ = 0;  // the position asked for before the audio is decoded
    int generation_ = 0;
    bool decoding_ = false;
    double speed_ = 1.0;
    int pitch_ = 0;
    QMediaPlayer::PlaybackState state_ = QMediaPlayer::StoppedState;
    QTimer poll_timer_;
};

}  // namespace tonvale
