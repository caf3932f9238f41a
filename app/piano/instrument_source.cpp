/*
 * Turns an instrument name into a note source: an installed factory takes over completely;
 * otherwise the current catalog makes it, and a name the catalog lacks becomes the folder of that
 * name under "samples" in the working directory.
 */
#include "app/piano/instrument_source.h"

#include "app/piano/instrument_catalog.h"

#include "app/common/availability.h"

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
    if (auto source = current_instrument_catalog().make_source(name, tonvale::HAS_THEORY))
        return source;
    return std::make_shared<sound::SampleFolderSource>(
        (std::filesystem::path("samples") / name.toStdString()).string(), tonvale::HAS_THEORY);
}

InstrumentSourceFactory install_instrument_source_factory(InstrumentSourceFactory factory)
{
    // Returns the previous factory so a caller can put it back; an empty function restores the
    // catalog path.
    return std::exchange(installed_factory(), std::move(factory));
}

}  // namespace piano
