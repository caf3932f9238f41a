/*
 * Finds the instruments and makes the sources that play them. build lists the folder instruments
 * of the sample roots first, then the soundfont entries, handing the folder names over as taken
 * names; make_source looks a name up and makes a sample-folder or soundfont source. The places are
 * the standard ones unless install_instrument_places stored others. refresh_instrument_catalog
 * rebuilds the single stored catalog that current_instrument_catalog returns, which stays empty
 * until the first refresh.
 */
#include "app/piano/instrument_catalog.h"

#include "core/sound/soundfont_catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <utility>

namespace piano {

namespace {

std::filesystem::path to_path(const QString& dir)
{
    return std::filesystem::path(dir.toStdString());
}

std::optional<InstrumentPlaces>& installed_places()
{
    // An empty optional means no places have been installed.
    static std::optional<InstrumentPlaces> places;
    return places;
}

InstrumentCatalog& stored_catalog()
{
    static InstrumentCatalog catalog;
    return catalog;
}

}  // namespace

InstrumentPlaces standard_instrument_places()
{
    InstrumentPlaces places;
    // A relative path, so it is looked up in whatever the working directory is at build time.
    places.sample_roots.emplace_back("samples");
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // An empty location means none is known, so the user's folders are left out.
    if (!data.isEmpty()) {
        places.sample_roots.push_back(to_path(data + "/samples"));
        places.user_soundfont_dirs.push_back(to_path(data + "/soundfonts"));
    }
    // applicationDirPath needs an application object; without one the installed data folder is
    // skipped.
    if (QCoreApplication::instance())
        places.sample_roots.push_back(to_path(
            QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tonvale/samples")));
    places.system_soundfont_dirs = {"/usr/share/sounds/sf2", "/usr/share/soundfonts"};
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // With no cache location note_cache_dir stays empty.
    if (!cache.isEmpty())
        places.note_cache_dir = to_path(cache + "/notes");
    return places;
}

InstrumentPlaces working_directory_places()
{
    InstrumentPlaces places;
    places.sample_roots.emplace_back("samples");
    return places;
}

InstrumentPlaces instrument_places()
{
    return installed_places() ? *installed_places() : standard_instrument_places();
}

void install_instrument_places(std::optional<InstrumentPlaces> places)
{
    installed_places() = std::move(places);
}

InstrumentCatalog InstrumentCatalog::build(const InstrumentPlaces& places)
{
    InstrumentCatalog catalog;
    catalog.note_cache_dir_ = places.note_cache_dir;
    std::vector<std::string> taken;
    for (auto& folder : find_folder_instruments(places.sample_roots)) {
        taken.push_back(folder.name);
        catalog.entries_.push_back(
            {QString::fromStdString(folder.name), std::move(folder.dir), std::nullopt});
    }
    std::vector<std::string> problems;
    for (auto& entry : sound::soundfont_entries(
             sound::find_default_soundfont(places.system_soundfont_dirs),
             sound::find_user_soundfonts(places.user_soundfont_dirs), taken, problems))
        catalog.entries_.push_back(
            {QString::fromStdString(entry.name), std::nullopt, std::move(entry.instrument)});
    // Each problem goes to stdout on its own line; the flush, only when something was printed,
    // makes the lines appear even when stdout is buffered.
    for (const std::string& problem : problems)
        std::printf("%s\n", problem.c_str());
    if (!problems.empty())
        std::fflush(stdout);
    return catalog;
}

QStringList InstrumentCatalog::names() const
{
    QStringList names;
    for (const auto& entry : entries_)
        names << entry.name;
    return names;
}

bool InstrumentCatalog::has_folder_instruments() const
{
    // Folder entries come first, so the first entry tells whether there are any.
    return !entries_.empty() && entries_.front().folder.has_value();
}

const InstrumentEntry* InstrumentCatalog::find(const QString& name) const
{
    // A linear search; with a repeated name the first entry wins.
    for (const auto& entry : entries_)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

std::shared_ptr<sound::NoteSource> InstrumentCatalog::make_source(const QString& name,
                                                                  bool use_theory) const
{
    const InstrumentEntry* entry = find(name);
    if (!entry)
        return nullptr;
    // An entry without a folder is taken to be a soundfont entry.
    if (entry->folder)
        return std::make_shared<sound::SampleFolderSource>(entry->folder->string(), use_theory);
    return std::make_shared<sound::SoundfontSource>(*entry->soundfont, sound::NoteShape{},
                                                    note_cache_dir_);
}

const InstrumentCatalog& refresh_instrument_catalog()
{
    // References handed out earlier refer to the same stored object and so see the new entries.
    stored_catalog() = InstrumentCatalog::build(instrument_places());
    return stored_catalog();
}

const InstrumentCatalog& current_instrument_catalog() { return stored_catalog(); }

}  // namespace piano
