/*
 * Chooses the engine for a new panel: a test-installed factory when one is set, otherwise the
 * AudioEngineAdapter built by make_real_piano_engine.
 */
#include "app/piano/piano_engine.h"

#include <utility>

namespace piano {

std::unique_ptr<PianoEngine> make_real_piano_engine(int sample_rate);

namespace {
PianoEngineFactory& installed_factory()
{
    static PianoEngineFactory factory;
    return factory;
}
}  // namespace

std::unique_ptr<PianoEngine> make_piano_engine(int sample_rate)
{
    if (installed_factory())
        return installed_factory()(sample_rate);
    return make_real_piano_engine(sample_rate);
}

PianoEngineFactory install_piano_engine_factory(PianoEngineFactory factory)
{
    return std::exchange(installed_factory(), std::move(factory));
}

}  // namespace piano
