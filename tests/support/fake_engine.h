#pragma once

#include "app/piano/piano_engine.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace piano_test {

struct PlayCall {
    std::string key_name;
    sound::PianoParams params;
    std::optional<double> length_ms;
};

// Records what the panel asks of the audio engine.
class RecordingEngine final : public piano::PianoEngine {
public:
    explicit RecordingEngine(int sample_rate) : fs_(sample_rate) {}

    void play(const std::string& key_name, const sound::PianoParams& params,
              std::optional<double> length_ms) override
    {
        plays.push_back({key_name, params, length_ms});
    }
    void load_dir(const std::string& dir) override { loads.push_back({dir, fs_}); }
    void install_samples(sound::SampleMap samples, int samples_fs) override
    {
        installs.push_back({std::move(samples), samples_fs, fs_});
    }
    void add_samples(sound::SampleMap samples, int samples_fs) override
    {
        additions.push_back({std::move(samples), samples_fs, fs_});
    }
    void set_note_renderer(sound::NoteRenderer renderer) override
    {
        note_renderer = std::move(renderer);
    }
    void set_even_levels(bool on) override { even_levels = on; }
    int fs() const override { return fs_; }
    void set_fs(int fs) override { fs_ = fs; }
    double master_gain() const override { return master_gain_; }
    void set_master_gain(double gain) override { master_gain_ = gain; }

    std::vector<std::string> played_names() const;

    struct Load {
        std::string dir;
        int fs;
    };
    struct Install {
        sound::SampleMap samples;
        int samples_fs;
        int fs;  // the engine's rate when the table arrived
    };
    std::vector<PlayCall> plays;
    std::vector<Load> loads;
    std::vector<Install> installs;
    // Later parts of an instrument, and the renderer of notes not yet arrived.
    std::vector<Install> additions;
    sound::NoteRenderer note_renderer;
    bool even_levels = false;

private:
    int fs_;
    double master_gain_ = 0.9;
};

// Makes every panel built in its scope get a RecordingEngine.
class ScopedFakeEngine {
public:
    ScopedFakeEngine();
    ~ScopedFakeEngine();

private:
    piano::PianoEngineFactory previous_;
};

// The recording engine of a panel built under ScopedFakeEngine.
RecordingEngine& recorder(piano::PianoEngine& engine);

}  // namespace piano_test
