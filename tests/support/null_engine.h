#pragma once

#include "app/piano/piano_engine.h"

#include <optional>
#include <string>

namespace piano_test {

// An audio engine that does nothing and remembers only its rate and gain: the base of
// fakes and benchmark probes that watch one or two of the panel's calls.
class NullEngine : public piano::PianoEngine {
public:
    void play(const std::string&, const sound::PianoParams&, std::optional<double>) override {}
    void load_dir(const std::string&) override {}
    void install_samples(sound::SampleMap, int) override {}
    void add_samples(sound::SampleMap, int) override {}
    void set_note_renderer(sound::NoteRenderer) override {}
    void set_even_levels(bool) override {}
    int fs() const override { return fs_; }
    void set_fs(int fs) override { fs_ = fs; }
    double master_gain() const override { return master_gain_; }
    void set_master_gain(double gain) override { master_gain_ = gain; }

private:
    int fs_ = 44100;
    double master_gain_ = 0.9;
};

}  // namespace piano_test
