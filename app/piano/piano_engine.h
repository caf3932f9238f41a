#pragma once

#include "core/engine/voice_queue.h"
#include "core/sound/note_source.h"
#include "core/sound/piano_params.h"
#include "core/sound/render.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace piano {

// What the piano panel needs of the audio engine. The panel owns exactly one; tests install a
// factory that hands out a recording fake, so no test needs a sound card.
class PianoEngine {
public:
    virtual ~PianoEngine() = default;

    virtual void play(const std::string& key_name, const sound::PianoParams& params,
                      std::optional<double> length_ms = std::nullopt) = 0;
    // Loads the folder's samples here and now; the panel loads in the background instead
    // and hands the finished table to install_samples.
    virtual void load_dir(const std::string& dir) = 0;
    // Replaces the instrument with a finished table whose buffers are at samples_fs.
    virtual void install_samples(sound::SampleMap samples, int samples_fs) = 0;
    // Adds notes of the same instrument that arrived later (buffers at samples_fs).
    virtual void add_samples(sound::SampleMap samples, int samples_fs) = 0;
    // Renders a played note that the table does not hold yet; empty for none.
    virtual void set_note_renderer(sound::NoteRenderer renderer) = 0;
    // Brings each rendered note to a common level after the chain (soundfont instruments).
    virtual void set_even_levels(bool on) = 0;

    // The audio clock: opens the output when needed and gives the frames it has rendered;
    // none when no output runs (then notes can only play at once).
    virtual std::optional<std::int64_t> start_clock() { return std::nullopt; }
    // Plays the note starting exactly at a frame of that clock, in a group that can be
    // silenced on its own.
    virtual void play_at(const std::string& key_name, const sound::PianoParams& params,
                         std::optional<double> length_ms, std::int64_t /*frame*/,
                         sound::VoiceGroup /*group*/)
    {
        play(key_name, params, length_ms);
    }
    // Plays a note that arrived at time_ns (steady clock) one latency after it came, so notes
    // keep their spacing.
    virtual void play_at_time(const std::string& key_name, const sound::PianoParams& params,
                              std::int64_t /*time_ns*/)
    {
        play(key_name, params);
    }
    // Cuts every note of the group, sounding or scheduled.
    virtual void silence(sound::VoiceGroup /*group*/) {}
    // The latency of play_at_time in milliseconds as it stands; 0 without an output clock.
    virtual double input_latency_ms() const { return 0.0; }
    // Output frames per block.
    virtual int block_frames() const { return 512; }

    virtual int fs() const = 0;
    virtual void set_fs(int fs) = 0;
    virtual double master_gain() const = 0;
    virtual void set_master_gain(double gain) = 0;
};

using PianoEngineFactory = std::function<std::unique_ptr<PianoEngine>(int sample_rate)>;

// The engine a new panel gets: the real audio engine unless a test installed another factory.
std::unique_ptr<PianoEngine> make_piano_engine(int sample_rate);
// Installs a factory and returns the previous one (an empty factory restores the real engine).
PianoEngineFactory install_piano_engine_factory(PianoEngineFactory factory);

// The output sample rate shared by every engine, 44100 while no stream has opened.
int output_sample_rate();

}  // namespace piano
