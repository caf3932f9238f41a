#pragma once

#include "tests/support/null_engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace midi_in_test {

// Records the notes the panel plays; on_play runs inside the panel's call.
class RecordingEngine final : public piano_test::NullEngine {
public:
    void play(const std::string& key_name, const sound::PianoParams&,
              std::optional<double>) override
    {
        plays.push_back(key_name);
        if (on_play)
            on_play(key_name);
    }

    // A note with the time it came: the time is recorded, and the note counts as played.
    void play_at_time(const std::string& key_name, const sound::PianoParams& params,
                      std::int64_t time_ns) override
    {
        times.push_back(time_ns);
        play(key_name, params, std::nullopt);
    }

    std::vector<std::string> plays;
    std::vector<std::int64_t> times;
    std::function<void(const std::string&)> on_play;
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
