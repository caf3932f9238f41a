/*
 * Chooses how an instrument's notes are read: through an installed factory when one is set,
 * otherwise from a sample folder at "samples/<name>". Installing swaps the factory and returns the
 * previous one, so a caller can put it back.
 */
#include "piano_widget/instrument_source.h"

#include "common/availability.h"

#include <filesystem>
#include <utility>

namespace piano {

namespace {
InstrumentSourceFactory& installed_factory()
{
    static InstrumentSourceFactory factory;
    return factory;
}
}  // namespace

std::shared_ptr<sound::NoteSource> make_instrument_source(const QString& name)
{
    if (installed_factory())
        return installed_factory()(name);
    return std::make_shared<sound::SampleFolderSource>(
        (std::filesystem::path("samples") / name.toStdString()).string(), tonvale::HAS_THEORY);
}

InstrumentSourceFactory install_instrument_source_factory(InstrumentSourceFactory factory)
{
    return std::exchange(installed_factory(), std::move(factory));
}

}  // namespace piano
