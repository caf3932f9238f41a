#pragma once

#include "core/sound/note_source.h"

#include <QString>

#include <functional>
#include <memory>

namespace piano {

// The note source of the instrument called name, as listed in the instrument combo.
using InstrumentSourceFactory =
    std::function<std::shared_ptr<sound::NoteSource>(const QString& name)>;

// The instrument of that name in the current catalog (a WAV folder or a soundfont preset),
// else the folder "samples/<name>" in the working directory; unless another factory is
// installed (tests).
std::shared_ptr<sound::NoteSource> make_instrument_source(const QString& name);
// Installs a factory and returns the previous one (an empty factory restores the folders).
InstrumentSourceFactory install_instrument_source_factory(InstrumentSourceFactory factory);

}  // namespace piano
