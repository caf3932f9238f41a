#pragma once

#include "core/music/note_stream.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace sound {
class AudioEngine;
class Soundfont;
}  // namespace sound

namespace tonvale {

// Sounds a progression (or an arpeggio) inside the program: the system's General-MIDI
// soundfont renders each note, the notes are mixed into one voice and the audio engine
// plays it on the default output. Lives on the GUI thread.
class ProgressionPlayer : public QObject {
    Q_OBJECT
public:
    using EngineFactory = std::function<std::unique_ptr<sound::AudioEngine>()>;

    explicit ProgressionPlayer(QObject* parent = nullptr);
    ~ProgressionPlayer() override;

    // Where the audio goes; the default output when not set.
    void set_engine_factory(EngineFactory factory) { engine_factory_ = std::move(factory); }
    // The soundfont to play with; the system's default one when not set.
    void set_soundfont(std::filesystem::path path);

    // Opens the soundfont on a worker thread, so the first play need not wait for it.
    void prepare();

    // Starts the stream at `bpm` quarter notes a minute, replacing what plays. Returns an
    // empty text, or why nothing plays (no soundfont, no output).
    QString play(const theory::NoteStream& stream, double bpm);
    void stop();
    bool is_playing() const { return playing_; }
    // The rate of the last play's output, 0 before the first.
    int output_rate() const { return output_rate_; }

signals:
    void playing_changed(bool playing);

private:
    void _set_playing(bool playing);

    EngineFactory engine_factory_;
    std::optional<std::filesystem::path> soundfont_path_;
    std::shared_ptr<sound::Soundfont> soundfont_;
    // The soundfont being opened by prepare, at the usual output rate.
    std::shared_future<std::shared_ptr<sound::Soundfont>> opening_;
    std::unique_ptr<sound::AudioEngine> engine_;
    QTimer end_timer_;
    bool playing_ = false;
    int output_rate_ = 0;
};

}  // namespace tonvale
