#pragma once

#include "app/piano/instrument_places.h"
#include "core/sound/note_source.h"
#include "core/sound/soundfont_source.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace piano {

// Where instruments are looked for.
struct InstrumentPlaces {
    // Folders holding one folder of WAV files per instrument, searched in this order.
    std::vector<std::filesystem::path> sample_roots;
    // Where the system's General-MIDI soundfont is.
    std::vector<std::filesystem::path> system_soundfont_dirs;
    // The user's own soundfonts.
    std::vector<std::filesystem::path> user_soundfont_dirs;
    // Where soundfont instruments keep their rendered notes; none: rendered every time.
    std::optional<std::filesystem::path> note_cache_dir;
};

// "samples" in the working directory, then in the user's data folder, then the installed
// data folder beside the program; the system soundfont folders; the user's "soundfonts";
// rendered notes in "notes" of the user's cache folder.
InstrumentPlaces standard_instrument_places();
// Only "samples" in the working directory: no soundfonts, nothing of the user's or the
// system's (a test's fixed world).
InstrumentPlaces working_directory_places();
// The places panels use: the standard ones unless a test installed others. Installing
// nothing restores the standard places.
InstrumentPlaces instrument_places();
void install_instrument_places(std::optional<InstrumentPlaces> places);

struct InstrumentEntry {
    QString name;
    // Exactly one of the two is set.
    std::optional<std::filesystem::path> folder;
    std::optional<sound::SoundfontInstrument> soundfont;
};

// The instruments of the combo, folder instruments first, and the source of each.
class InstrumentCatalog {
public:
    InstrumentCatalog() = default;
    // Prints one line for each soundfont that cannot be read.
    static InstrumentCatalog build(const InstrumentPlaces& places);

    const std::vector<InstrumentEntry>& entries() const { return entries_; }
    QStringList names() const;
    bool has_folder_instruments() const;
    const InstrumentEntry* find(const QString& name) const;
    // Nothing for a name the catalog does not hold.
    std::shared_ptr<sound::NoteSource> make_source(const QString& name, bool use_theory) const;

private:
    std::vector<InstrumentEntry> entries_;
    std::optional<std::filesystem::path> note_cache_dir_;
};

// The instrument a new panel selects when there is no instrument folder.
inline const QString DEFAULT_SOUNDFONT_INSTRUMENT = QStringLiteral("Acoustic Grand Piano");

// Builds the catalog of the current places and keeps it for make_instrument_source.
const InstrumentCatalog& refresh_instrument_catalog();
const InstrumentCatalog& current_instrument_catalog();

}  // namespace piano
