#pragma once

#include "core/sound/soundfont_source.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sound {

// The 128 General-MIDI program names, by program number.
extern const std::array<const char*, 128> GM_PROGRAM_NAMES;

// The system's General-MIDI soundfont: "default-GM.sf2" in the first folder that has it,
// else the first .sf2 (by name) of the first folder that has any.
std::optional<std::filesystem::path>
find_default_soundfont(const std::vector<std::filesystem::path>& folders);

// Every .sf2 and .sf3 file (any letter case) in the folders, each folder sorted by name.
std::vector<std::filesystem::path>
find_user_soundfonts(const std::vector<std::filesystem::path>& folders);

struct SoundfontEntry {
    std::string name;
    SoundfontInstrument instrument;
};

// Lists a soundfont's presets; throws SoundfontError.
using PresetLister =
    std::function<std::vector<SoundfontPreset>(const std::filesystem::path& soundfont)>;

// The soundfont instruments under the names the instrument combo shows: the default
// soundfont's 128 melodic programs by their General-MIDI names, then each user soundfont's
// presets as "FILE: preset name". A name in taken (a folder instrument) or listed before is
// left out. A soundfont whose presets cannot be read adds one line to problems.
std::vector<SoundfontEntry>
soundfont_entries(const std::optional<std::filesystem::path>& default_soundfont,
                  const std::vector<std::filesystem::path>& user_soundfonts,
                  const std::vector<std::string>& taken, std::vector<std::string>& problems,
                  const PresetLister& list_presets = {});

}  // namespace sound
