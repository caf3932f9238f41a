/*
 * Finds soundfont files in a list of folders and turns them into the named instruments the program
 * offers. files_with scans one folder for regular files with given extensions and sorts them, so
 * results do not depend on directory order. find_default_soundfont and find_user_soundfonts build
 * on it. soundfont_entries then names the default soundfont's programs with GM_PROGRAM_NAMES and
 * each user preset by its file, dropping repeated names through one shared set.
 */
#include "core/sound/soundfont_catalog.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace sound {

namespace fs = std::filesystem;

// clang-format off
const std::array<const char*, 128> GM_PROGRAM_NAMES = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano",
    "Honky-tonk Piano", "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone",
    "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ", "Rock Organ",
    "Church Organ", "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)",
    "Electric Guitar (clean)", "Electric Guitar (muted)", "Overdriven Guitar",
    "Distortion Guitar", "Guitar Harmonics", "Acoustic Bass", "Electric Bass (finger)",
    "Electric Bass (pick)", "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1",
    "Synth Bass 2", "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings",
    "Pizzicato Strings", "Orchestral Harp", "Timpani", "String Ensemble 1",
    "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs",
    "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2", "Soprano Sax",
    "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle",
    "Ocarina", "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)",
    "Lead 4 (chiff)", "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)",
    "Lead 8 (bass + lead)", "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)",
    "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar",
    "Banjo", "Shamisen", "Koto", "Kalimba", "Bag pipe", "Fiddle", "Shanai", "Tinkle Bell",
    "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum",
    "Reverse Cymbal", "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};
// clang-format on

namespace {

// Each char goes to tolower as unsigned char, since a negative char value would be outside
// tolower's allowed range; the lowered copy is returned.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The regular files of folder whose extension is one of exts, sorted by name.
std::vector<fs::path> files_with(const fs::path& folder, std::initializer_list<const char*> exts)
{
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened, whether missing or not a directory, gives an empty list
    // instead of throwing.
    if (ec)
        return found;
    for (const auto& entry : it) {
        // The non-throwing overload follows symlinks, so a link to a regular file counts; an entry
        // whose type cannot be read is skipped.
        std::error_code type_ec;
        if (!entry.is_regular_file(type_ec))
            continue;
        // extension() keeps the dot, so exts must be given as lower-case ".sf2" style; "Piano.SF2"
        // lowers to ".sf2" and matches.
        const std::string ext = lower(entry.path().extension().string());
        if (std::find(exts.begin(), exts.end(), ext) != exts.end())
            found.push_back(entry.path());
    }
    // Paths sort by their full text, giving a fixed order within one folder.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::optional<fs::path> find_default_soundfont(const std::vector<fs::path>& folders)
{
    for (const fs::path& folder : folders) {
        std::error_code ec;
        // A dangling link (the soundfont package removed) is no default.
        if (fs::is_regular_file(folder / "default-GM.sf2", ec))
            return folder / "default-GM.sf2";
    }
    // Reached only when no folder has default-GM.sf2, so a later folder's default-GM.sf2 beats an
    // earlier folder's other .sf2; .sf3 files never become the default.
    for (const fs::path& folder : folders) {
        const auto files = files_with(folder, {".sf2"});
        if (!files.empty())
            return files.front();
    }
    return std::nullopt;
}

std::vector<fs::path> find_user_soundfonts(const std::vector<fs::path>& folders)
{
    std::vector<fs::path> all;
    // Folder order is kept and each folder's files stay sorted; a folder listed twice yields its
    // files twice, and soundfont_entries later drops the repeated preset names.
    for (const fs::path& folder : folders)
        for (fs::path& file : files_with(folder, {".sf2", ".sf3"}))
            all.push_back(std::move(file));
    return all;
}

std::vector<SoundfontEntry> soundfont_entries(const std::optional<fs::path>& default_soundfont,
                                              const std::vector<fs::path>& user_soundfonts,
                                              const std::vector<std::string>& taken,
                                              std::vector<std::string>& problems,
                                              const PresetLister& list_presets)
{
    std::vector<SoundfontEntry> entries;
    // Seeding used with taken lets folder instruments keep their names. add keeps only the first
    // entry per name, so default programs beat user presets, and earlier files beat later ones.
    std::set<std::string> used(taken.begin(), taken.end());
    auto add = [&](std::string name, SoundfontInstrument instrument) {
        if (used.insert(name).second)
            entries.push_back({std::move(name), std::move(instrument)});
    };
    // The default soundfont always contributes bank 0, programs 0 to 127, each under its
    // General-MIDI name.
    if (default_soundfont)
        for (int program = 0; program < 128; ++program)
            add(GM_PROGRAM_NAMES[static_cast<size_t>(program)],
                {default_soundfont->string(), 0, program});

    // An injected lister replaces opening each file through list_soundfont_presets.
    const PresetLister lister = list_presets ? list_presets : [](const fs::path& file) {
        return list_soundfont_presets(file.string());
    };
    for (const fs::path& file : user_soundfonts) {
        std::vector<SoundfontPreset> presets;
        try {
            presets = lister(file);
        } catch (const std::exception& e) {
            problems.push_back(e.what());
            continue;
        }
        // "Strings.sf2" with preset "Violin" gives "Strings: Violin"; same-stem files in two
        // folders share a prefix, so the later one's matching presets are dropped.
        const std::string prefix = file.stem().string() + ": ";
        for (const SoundfontPreset& preset : presets)
            add(prefix + preset.name, {file.string(), preset.bank, preset.program});
    }
    return entries;
}

}  // namespace sound
