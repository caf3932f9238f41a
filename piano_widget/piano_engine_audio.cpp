/*
 * Provides the sounding PianoEngine: make_real_piano_engine wraps a sound::AudioEngine behind the
 * PianoEngine interface, forwarding each call to the engine's method or public field, and
 * output_sample_rate takes the rate from the sound output defaults.
 */
#include "piano_widget/piano_engine.h"

#include "piano_widget/sound/audio_engine.h"
#include "piano_widget/sound/output_defaults.h"

#include "common/availability.h"

#include <utility>

namespace piano {

namespace {

class AudioEngineAdapter final : public PianoEngine {
public:
    explicit AudioEngineAdapter(int sample_rate) : engine_(sample_rate) {}

    void play(const std::string& key_name, const sound::PianoParams& params,
              std::optional<double> length_ms) override
    {
        engine_.play(key_name, params, length_ms);
    }
    void load_dir(const std::string& dir) override
    {
        // use_theory is set before every folder load, so each load follows the build's theory
        // support.
        engine_.use_theory = tonvale::HAS_THEORY;
        engine_.load_dir(dir);
    }
    // The table and its sample rate are replaced together; the table is moved in.
    void install_samples(sound::SampleMap samples, int samples_fs) override
    {
        engine_.samples = std::move(samples);
        engine_.samples_fs = samples_fs;
    }
    int fs() const override { return engine_.fs; }
    void set_fs(int fs) override { engine_.fs = fs; }
    double master_gain() const override { return engine_.master_gain; }
    void set_master_gain(double gain) override { engine_.master_gain = gain; }

private:
    sound::AudioEngine engine_;
};

}  // namespace

std::unique_ptr<PianoEngine> make_real_piano_engine(int sample_rate)
{
    return std::make_unique<AudioEngineAdapter>(sample_rate);
}

int output_sample_rate() { return sound::output_defaults().sample_rate_or_default(); }

}  // namespace piano
