/*
 * Supports piano panel tests. ScopedFakeEngine swaps the engine factory for one that builds a
 * RecordingEngine at the requested rate, and its destructor puts the previous factory back.
 * recorder casts a panel's engine back to that recorder.
 */
#include "tests/support/fake_engine.h"

#include <stdexcept>

namespace piano_test {

std::vector<std::string> RecordingEngine::played_names() const
{
    std::vector<std::string> names;
    for (const PlayCall& call : plays)
        names.push_back(call.key_name);
    return names;
}

ScopedFakeEngine::ScopedFakeEngine()
    : previous_(piano::install_piano_engine_factory(
          [](int rate) { return std::make_unique<RecordingEngine>(rate); }))
{
}

ScopedFakeEngine::~ScopedFakeEngine() { piano::install_piano_engine_factory(previous_); }

RecordingEngine& recorder(piano::PianoEngine& engine)
{
    auto* fake = dynamic_cast<RecordingEngine*>(&engine);
    // Any other engine type means the panel was built outside a ScopedFakeEngine, and this throws.
    if (!fake)
        throw std::logic_error("panel was built without the recording engine");
    return *fake;
}

}  // namespace piano_test
