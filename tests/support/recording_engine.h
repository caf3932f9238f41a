#pragma once

#include "piano_widget/piano_engine.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace midi_in_test {

// Records the notes the panel plays; on_play runs inside the panel's call.
class RecordingEngine final : public piano::PianoEngine {
public:
    void play(const std::string& key_name, const sound::PianoParams&,
              std::optional<double>) override
    {
        plays.push_back(key_name);
        if (on_play)
            on_play(key_name);
    }
    void load_dir(const std::string&) override {}
    void install_samples(sound::SampleMap, int) override {}
    void add_samples(sound::SampleMap, int) override {}
    void set_note_renderer(sound::NoteRenderer) override {}
    void set_even_levels(bool) override {}
    int fs() const override { return fs_; }
    void set_fs(int fs) override { fs_ = fs; }
    double master_gain() const override { return 0.9; }
    void set_master_gain(double) override {}

    std::vector<std::string> plays;
    std::function<void(const std::string&)> on_play;

private:
    int fs_ = 44100;
};

// Every panel built in this scope gets a RecordingEngine.
class ScopedRecordingEngine {
public:
    ScopedRecordingEngine()
        : previous_(piano::install_piano_engine_factory(
              [](int) { return std::make_unique<RecordingEngine>(); }))
    {
    }
    ~ScopedRecordingEngine() { piano::install_piano_engine_factory(std::move(previous_)); }
    ScopedRecordingEngine(const ScopedRecordingEngine&) = delete;
    ScopedRecordingEngine& operator=(const ScopedRecordingEngine&) = delete;

private:
    piano::PianoEngineFactory previous_;
};

inline RecordingEngine& recorder(piano::PianoEngine& engine)
{
    return dynamic_cast<RecordingEngine&>(engine);
}

}  // namespace midi_in_test
