#pragma once

#include "core/engine/audio_backend.h"
#include "core/engine/timed_margin.h"
#include "core/engine/voice_queue.h"
#include "core/sound/piano_params.h"
#include "core/sound/render.h"

#include <atomic>
#include <cstdint>
#include <functional>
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

    // The musical clock: frames the output has rendered so far. It stands still while no
    // stream runs.
    std::int64_t clock_frames() const noexcept { return mixer_.frames_mixed(); }
    // Opens the stream when needed so the clock runs; false when no stream can be opened (notes
    // then play at once, on their own).
    bool start_clock() { return _ensure_stream(); }
    // As play, but the note starts exactly at the clock's frame `frame` (at once when that frame
    // has been rendered already), and belongs to `group`.
    void play_at(const std::string& key_name, const PianoParams& chain_params,
                 std::optional<double> length_ms, std::int64_t frame,
                 VoiceGroup group = VoiceGroup::Direct);
    // As add_voice, starting at `frame` of the clock.
    void add_voice_at(const Buffer& buf, std::int64_t frame, VoiceGroup group = VoiceGroup::Direct);
    // Ends every voice of the group within the next block, the ones not yet sounding included.
    void silence(VoiceGroup group) noexcept { mixer_.silence(group); }

    // The clock frame at which something that happened at time_ns (on monotonic_ns's clock)
    // plays, latency_frames() later; none before the stream has rendered its first block.
    // Keeps events spaced as they came instead of bunching them at block starts.
    std::optional<std::int64_t> frame_for_time(std::int64_t time_ns) const noexcept;
    // That latency: one block of the stream and the room the notes lately needed to be read,
    // rendered and handed over (at least 2 ms; see TimedMargin).
    int latency_frames() const noexcept;
    // As play_at, for an event that came at time_ns: it sounds latency_frames() after it came.
    // The frame is chosen once the note is rendered, so the room covers the whole hand-over;
    // before the clock runs the note plays at the next block.
    void play_at_time(const std::string& key_name, const PianoParams& chain_params,
                      std::optional<double> length_ms, std::int64_t time_ns,
                      VoiceGroup group = VoiceGroup::MidiInput);
    // When the callback runs, on the same clock as monotonic_ns; tests and benchmarks replace
    // it with a simulated clock before the stream opens.
    std::function<std::int64_t()> time_source;

    // True when a stream is active afterwards.
    bool _ensure_stream();
    // The started stream, or nothing (the error text goes to _last_open_error).
    std::unique_ptr<OutputStream> _try_open_stream(int samplerate, int device_index);
    // The devices that can output, in index order.
    std::vector<std::pair<int, DeviceInfo>> _list_output_devices();
    // The stream's callback: the next block of the mix.
    void _callback(float* outdata, unsigned long frames) noexcept;

private:
    // Renders the note and queues it at the frame frame_of() gives then.
    template <typename FrameOf>
    void _render_and_queue(const std::string& key_name, const PianoParams& chain_params,
                           std::optional<double> length_ms, VoiceGroup group, FrameOf frame_of);
    void _queue_voice(Buffer buf, std::int64_t frame = START_NOW,
                      VoiceGroup group = VoiceGroup::Direct);
    void _note_block_time(std::int64_t block_start, std::int64_t time_ns) noexcept;
    void _play_once(const Buffer& buf);
    void _match_samples_to_fs();

    std::shared_ptr<AudioBackend> backend_;
    VoiceMixer mixer_;
    // The stream's rate as the callback sees it; fs itself belongs to the GUI thread.
    std::atomic<int> clock_rate_{0};
    // clock frame − time × rate, from the least late block lately seen (seconds on the
    // monotonic clock; NaN before the first block). A late callback only lowers the value, so
    // the highest recent one is the truest.
    std::atomic<double> clock_offset_;
    double last_block_time_s_ = 0.0;
    // GUI thread: the room timed notes get beyond one block.
    TimedMargin timed_margin_;
};

// Nanoseconds on the monotonic clock shared by the engine and the MIDI reader.
std::int64_t monotonic_ns() noexcept;

}  // namespace sound
