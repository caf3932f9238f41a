/*
 * Adapts sound::AudioEngine to the PianoEngine interface, mostly by forwarding to the engine's
 * fields and methods. When a note renderer is set, each play path first renders any key the sample
 * table lacks and stores it at the table's rate, so the engine then finds it. Installing a whole
 * table clears the renderer, while adding samples keeps it.
 */
#include "app/piano/piano_engine.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"
#include "core/sound/diagnostics.h"
#include "core/sound/effects.h"

#include "app/common/availability.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace piano {

namespace {

class AudioEngineAdapter final : public PianoEngine {
public:
    explicit AudioEngineAdapter(int sample_rate) : engine_(sample_rate) {}

    void play(const std::string& key_name, const sound::PianoParams& params,
              std::optional<double> length_ms) override
    {
        // Rendering runs on the calling thread before the play, so the first play of a missing key
        // includes its render time.
        if (renderer_ && !engine_.samples.contains(key_name))
            _render_missing(key_name);
        engine_.play(key_name, params, length_ms);
    }
    void load_dir(const std::string& dir) override
    {
        // Set before every load so the engine follows the build's theory support.
        engine_.use_theory = tonvale::HAS_THEORY;
        engine_.load_dir(dir);
    }
    void install_samples(sound::SampleMap samples, int samples_fs) override
    {
        engine_.samples = std::move(samples);
        engine_.samples_fs = samples_fs;
        // The new table is a new instrument, so the old renderer must not fill its gaps.
        renderer_ = {};
    }
    void add_samples(sound::SampleMap samples, int samples_fs) override
    {
        for (auto& [key, buf] : samples)
            _store(key, std::move(buf), samples_fs);
    }
    void set_note_renderer(sound::NoteRenderer renderer) override
    {
        renderer_ = std::move(renderer);
    }
    void set_even_levels(bool on) override { engine_.even_levels = on; }
    std::optional<std::int64_t> start_clock() override
    {
        // False means no output stream, and callers then play notes at once.
        if (!engine_.start_clock())
            return std::nullopt;
        return engine_.clock_frames();
    }
    void play_at(const std::string& key_name, const sound::PianoParams& params,
                 std::optional<double> length_ms, std::int64_t frame,
                 sound::VoiceGroup group) override
    {
        if (renderer_ && !engine_.samples.contains(key_name))
            _render_missing(key_name);
        engine_.play_at(key_name, params, length_ms, frame, group);
    }
    void play_at_time(const std::string& key_name, const sound::PianoParams& params,
                      std::int64_t time_ns) override
    {
        if (renderer_ && !engine_.samples.contains(key_name))
            _render_missing(key_name);
        // Live input always goes to the MidiInput group, so silence(VoiceGroup::MidiInput) cuts
        // only those notes.
        engine_.play_at_time(key_name, params, std::nullopt, time_ns, sound::VoiceGroup::MidiInput);
    }
    void silence(sound::VoiceGroup group) override { engine_.silence(group); }
    double input_latency_ms() const override
    {
        // max(1, fs) keeps a zero rate from dividing by zero; e.g. 512 latency frames at 48000 Hz
        // give about 10.7 ms.
        return 1000.0 * engine_.latency_frames() / std::max(1, engine_.fs);
    }
    int block_frames() const override { return sound::output_defaults().block_size; }
    int fs() const override { return engine_.fs; }
    void set_fs(int fs) override { engine_.fs = fs; }
    double master_gain() const override { return engine_.master_gain; }
    void set_master_gain(double gain) override { engine_.master_gain = gain; }

private:
    // The table may have been brought to another rate (a stream opened at 48000) since
    // these notes were started.
    void _store(const std::string& key, sound::Buffer buf, int buf_fs)
    {
        // E.g. notes rendered at 44100 Hz after the table moved to 48000 Hz are resampled first;
        // only the buffer, the pair's first element, is kept.
        if (buf_fs != engine_.samples_fs)
            buf = sound::resample_if_needed(buf, buf_fs, engine_.samples_fs).first;
        engine_.samples[key] = std::move(buf);
    }

    void _render_missing(const std::string& key_name)
    {
        try {
            // An empty result stores nothing and the play then goes ahead without the key.
            if (auto note = renderer_(key_name))
                _store(key_name, std::move(note->first), note->second);
        } catch (const std::exception& e) {
            sound::print_line("[AudioEngine] Could not render " + key_name + ": " + e.what());
        }
    }

    sound::AudioEngine engine_;
    sound::NoteRenderer renderer_;
};

}  // namespace

std::unique_ptr<PianoEngine> make_real_piano_engine(int sample_rate)
{
    return std::make_unique<AudioEngineAdapter>(sample_rate);
}

int output_sample_rate() { return sound::output_defaults().sample_rate_or_default(); }

}  // namespace piano
