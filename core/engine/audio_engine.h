#pragma once

#include "core/engine/audio_backend.h"
#include "core/sound/piano_params.h"
#include "core/sound/render.h"
#include "core/engine/voice_queue.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sound {

// The piano's sample player: one instrument's samples keyed by NoteName, notes rendered
// through the effect chain and mixed as voices into one persistent mono output stream that
// opens on the first note. Everything except _callback runs on the GUI thread.
class AudioEngine {
public:
    // backend: the audio layer; the process's PortAudio backend when none is given.
    // Nothing is opened here.
    explicit AudioEngine(int sample_rate = 44100, std::shared_ptr<AudioBackend> backend = nullptr);
    // Stops and closes the stream, then frees every voice.
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // The rate notes are rendered and played at.
    int fs;
    // The loaded instrument, all at samples_fs.
    SampleMap samples;
    // The rate the stored samples are at. When it differs from fs at render time (a stream
    // opened at another rate), the samples are first resampled to fs, so notes keep their
    // true pitch.
    int samples_fs;
    // The peak level of every rendered note.
    double master_gain = 0.9;
    // Key sample files through the music-theory facility (the piano sets it from HAS_THEORY).
    bool use_theory = true;
    // Brings every rendered note to the common level of even_out_level (instruments from a
    // general-purpose soundfont, whose presets differ in loudness).
    bool even_levels = false;
    std::unique_ptr<OutputStream> stream;
    std::optional<int> output_device_index;
    std::optional<std::string> _last_open_error;

    // Replaces the instrument with the WAV files of s_dir, resampled to the output rate.
    void load_dir(const std::string& s_dir);

    // The note rendered through the effect chain at fs; nothing when no sample is stored
    // under key_name.
    std::optional<Buffer> render_note(const std::string& key_name, const PianoParams& chain_params,
                                      std::optional<double> length_ms = std::nullopt);

    // Queues buf (at fs) as a voice, opening the stream first if needed; when no stream
    // opens it is played once on its own.
    void add_voice(const Buffer& buf);

    // Renders the note and queues it. A note without a sample does nothing at all.
    void play(const std::string& key_name, const PianoParams& chain_params,
              std::optional<double> length_ms = std::nullopt);

    // True when a stream is active afterwards.
    bool _ensure_stream();
    // The started stream, or nothing (the error text goes to _last_open_error).
    std::unique_ptr<OutputStream> _try_open_stream(int samplerate, int device_index);
    // The devices that can output, in index order.
    std::vector<std::pair<int, DeviceInfo>> _list_output_devices();
    // The stream's callback: the next block of the mix.
    void _callback(float* outdata, unsigned long frames) noexcept;

private:
    void _queue_voice(Buffer buf);
    void _play_once(const Buffer& buf);
    void _match_samples_to_fs();

    std::shared_ptr<AudioBackend> backend_;
    VoiceMixer mixer_;
};

}  // namespace sound
