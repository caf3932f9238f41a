#pragma once

#include "core/sound/render.h"

#include <string>
#include <string_view>

namespace sound {

// True when name ends in ".wav" in any letter case.
bool is_wav_name(std::string_view name);

// The sharp NoteName of a MIDI number, for any octave: 61 → "C#4", 59 → "B3".
std::string sharp_note_name(int midi);

// The key a sample file's base name is stored under. With the music-theory facility a name
// that parses as a pitch is keyed by the sharp NoteName of the same pitch (Db4 → C#4,
// c4 → C4), so enharmonic and lower-case spellings reach their key; anything else, or any
// name without the facility, is keyed by the base name itself.
std::string sample_key(const std::string& base, bool use_theory);

// Reads one sample file as mono 32-bit float at target_fs: the mean of its channels,
// resampled from the file's rate. Only the first 30 s are kept and NaN or infinite samples
// read as silence, each with a line saying so. Throws on a file that cannot be read (not a
// regular file, a rate outside 4-768 kHz, too many channels, no samples).
Buffer load_sample(const std::string& path, int target_fs);

class LoadControl;

// Every WAV file of dir, in the order the file system lists them, keyed by sample_key; a
// later file with the same key replaces the earlier one. A file that fails prints
// "Failed to load <path>: <error>" and the others still load; an entry that is not a regular
// file (a pipe, a device, a folder) is never opened and fails so. A missing dir gives no
// samples. With a control, progress is reported per file and a cancel stops the load.
SampleMap load_sample_dir(const std::string& dir, int target_fs, bool use_theory,
                          LoadControl* control = nullptr);

}  // namespace sound
