/*
 * Provides a PianoEngine that makes no sound but stores its sample rate and master gain, so code
 * that sets and reads them back behaves the same; output_sample_rate is fixed at 44100.
 */
#include "piano_widget/piano_engine.h"

namespace piano {

namespace {

// Stands in while the build has no audio engine: keys flash, nothing sounds.
class SilentEngine final : public PianoEngine {
public:
    explicit SilentEngine(int sample_rate) : fs_(sample_rate) {}
    void play(const std::string&, const sound::PianoParams&, std::optional<double>) override {}
    void load_dir(const std::string&) override {}
    int fs() const override { return fs_; }
    void set_fs(int fs) override { fs_ = fs; }
    double master_gain() const override { return master_gain_; }
    void set_master_gain(double gain) override { master_gain_ = gain; }

private:
    int fs_;
    // Starts at 0.9 until set.
    double master_gain_ = 0.9;
};

}  // namespace

std::unique_ptr<PianoEngine> make_real_piano_engine(int sample_rate)
{
    return std::make_unique<SilentEngine>(sample_rate);
}

int output_sample_rate() { return 44100; }

}  // namespace piano
