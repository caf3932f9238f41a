/*
 * Renders a note stream with a soundfont into one sample buffer and hands it to an audio engine as
 * a single voice. prepare can open the soundfont ahead of time on a worker thread. play collects
 * that result if it is still pending and reopens the soundfont when the output rate differs. A
 * single-shot timer set to the buffer's length turns the playing state off, and stop ends playback
 * early by destroying the engine. Without the engine build option, play only returns an
 * explanation.
 */
#include "progression_player.h"

#include "progression_render.h"

#if TONVALE_APP_WITH_ENGINE
#include "core/engine/audio_engine.h"
#include "core/sound/soundfont_catalog.h"
#include "core/sound/soundfont_source.h"
#include "core/sound/soundfont_synth.h"
#endif

#include <cmath>
#include <exception>
#include <utility>

namespace tonvale {

#if TONVALE_APP_WITH_ENGINE
namespace {

// The rate prepare opens the soundfont at and the default engine runs at.
constexpr int PLAY_RATE = 44100;
// Acoustic Grand Piano; the release lets the last chord ring out.
constexpr int BANK = 0;
constexpr int PROGRAM = 0;
constexpr double RELEASE_S = 0.8;
constexpr int VELOCITY = 90;

std::optional<std::filesystem::path> system_soundfont()
{
    return sound::find_default_soundfont({"/usr/share/sounds/sf2", "/usr/share/soundfonts"});
}

}  // namespace

ProgressionPlayer::ProgressionPlayer(QObject* parent) : QObject(parent)
{
    end_timer_.setSingleShot(true);
    connect(&end_timer_, &QTimer::timeout, this, [this] { _set_playing(false); });
}

ProgressionPlayer::~ProgressionPlayer() = default;

void ProgressionPlayer::set_soundfont(std::filesystem::path path)
{
    soundfont_path_ = std::move(path);
    soundfont_.reset();
    opening_ = {};
}

void ProgressionPlayer::prepare()
{
    // This does nothing while a soundfont is loaded or an open is pending; set_soundfont clears
    // both, so the next prepare opens the new file.
    if (soundfont_ || opening_.valid())
        return;
    const auto path = soundfont_path_ ? soundfont_path_ : system_soundfont();
    if (!path)
        return;  // play says so when asked
    // A failure stays in the future and is reported by the play that waits for it.
    opening_ = std::async(std::launch::async, [file = path->string()] {
                   return sound::open_soundfont(file, PLAY_RATE);
               }).share();
}

QString ProgressionPlayer::play(const theory::NoteStream& stream, double bpm)
{
    // stop drops the engine, so every play builds a new engine and output stream.
    stop();
    try {
        const auto path = soundfont_path_ ? soundfont_path_ : system_soundfont();
        if (!path)
            return QStringLiteral("No soundfont was found in /usr/share/sounds/sf2 or "
                                  "/usr/share/soundfonts.");
        if (!engine_)
            engine_ = engine_factory_ ? engine_factory_()
                                      : std::make_unique<sound::AudioEngine>(PLAY_RATE);
        // Opened first, so the notes are rendered at the rate the output runs at.
        if (!engine_->_ensure_stream()) {
            const QString why = QString::fromStdString(
                engine_->_last_open_error.value_or("no audio output could be opened"));
            engine_.reset();
            return why;
        }
        const int fs = engine_->fs;
        output_rate_ = fs;
        // Taking the future out empties opening_. An exception thrown by the worker is rethrown by
        // get() here and caught below.
        if (!soundfont_ && opening_.valid())
            soundfont_ = std::exchange(opening_, {}).get();  // waits while it still opens
        // A soundfont opened at PLAY_RATE is reopened on this thread when the output runs at
        // another rate, such as 48000.
        if (!soundfont_ || soundfont_->fs() != fs)
            soundfont_ = sound::open_soundfont(path->string(), fs);
        const auto notes = timed_notes(stream, bpm);
        std::vector<float> mix = mix_notes(notes, fs, [&](int midi, double hold_s) {
            return soundfont_->render(BANK, PROGRAM, midi,
                                      sound::NoteShape{hold_s, RELEASE_S, VELOCITY});
        });
        // An empty mix returns no error and leaves the playing state off.
        if (mix.empty())
            return {};
        const double seconds = static_cast<double>(mix.size()) / fs;
        engine_->add_voice(mix);
        // The duration is rounded up to whole milliseconds, e.g. 88200 samples at 44100 Hz gives
        // 2000 ms. When the timer fires, only the playing flag drops; the engine stays until the
        // next stop or play.
        end_timer_.start(static_cast<int>(std::ceil(seconds * 1000.0)));
        _set_playing(true);
    } catch (const std::exception& e) {
        // The engine is dropped so the next play starts with a fresh one.
        engine_.reset();
        return QString::fromUtf8(e.what());
    }
    return {};
}
#else
ProgressionPlayer::ProgressionPlayer(QObject* parent) : QObject(parent) {}
void ProgressionPlayer::prepare() {}
ProgressionPlayer::~ProgressionPlayer() = default;
// Only the path is stored; play ignores it in this build.
void ProgressionPlayer::set_soundfont(std::filesystem::path path) { soundfont_path_ = path; }
QString ProgressionPlayer::play(const theory::NoteStream&, double)
{
    return QStringLiteral("This build has no built-in synthesiser.");
}
#endif

void ProgressionPlayer::stop()
{
    end_timer_.stop();
    // Closing the stream silences the voice at once; the next play opens a new one.
    engine_.reset();
    _set_playing(false);
}

void ProgressionPlayer::_set_playing(bool playing)
{
    // The signal fires only on a real change, so repeated stops emit nothing.
    if (playing_ == playing)
        return;
    playing_ = playing;
    emit playing_changed(playing);
}

}  // namespace tonvale
