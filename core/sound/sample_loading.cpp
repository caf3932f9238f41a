/*
 * Reads a folder of WAV files into a SampleMap keyed by note name. load_sample_dir first lists the
 * folder's .wav names, then loads each through load_sample. load_sample reads one mono file within
 * SAMPLE_READ_LIMITS, reports samples that are not numbers and any truncation, and resamples to
 * target_fs. With use_theory, each base name is parsed as a pitch and renamed through
 * sharp_note_name. A file that fails is reported and skipped, and a cancelled load returns an
 * empty map.
 */
#include "core/sound/sample_loading.h"

#include "core/io/regular_file.h"
#include "core/music/pitch.h"
#include "core/sound/diagnostics.h"
#include "core/sound/note_source.h"
#include "core/sound/wav_io.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace sound {

bool is_wav_name(std::string_view name)
{
    constexpr std::string_view ext = ".wav";
    if (name.size() < ext.size())
        return false;
    // Only the name's characters are lowered, so "a.WAV" and "b.Wav" both match the lower-case
    // extension.
    return std::equal(ext.begin(), ext.end(), name.end() - ext.size(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string sharp_note_name(int midi)
{
    // For example, midi 60 gives class 0 and octave 4, while midi -1 gives class 11 and octave -2.
    // The double modulo keeps the class in 0..11, and subtracting it makes the division exact.
    const int pitch_class = ((midi % 12) + 12) % 12;
    const int octave = (midi - pitch_class) / 12 - 1;
    return std::string(theory::KEYS[static_cast<size_t>(pitch_class)]) + std::to_string(octave);
}

std::string sample_key(const std::string& base, bool use_theory)
{
    if (!use_theory)
        return base;
    // A base name the parser rejects by throwing keeps its own spelling as the key.
    try {
        return sharp_note_name(theory::parse_pitch(base).midi());
    } catch (const std::exception&) {
        return base;
    }
}

Buffer load_sample(const std::string& path, int target_fs)
{
    MonoFile file = read_mono_audio_file(path, SAMPLE_READ_LIMITS);
    if (file.nonfinite > 0)
        print_line("[AudioEngine] " + path + ": " + std::to_string(file.nonfinite) +
                   " samples that are not numbers were read as silence");
    if (file.truncated)
        print_line("[AudioEngine] " + path + ": only the first " +
                   std::to_string(static_cast<int>(SAMPLE_READ_LIMITS.max_seconds)) +
                   " seconds are kept");
    return resample_if_needed(file.samples, file.sample_rate, target_fs).first;
}

SampleMap load_sample_dir(const std::string& dir, int target_fs, bool use_theory,
                          LoadControl* control)
{
    namespace fs = std::filesystem;
    SampleMap samples;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return samples;
    // Listed first, so progress knows the whole count.
    std::vector<std::string> names;
    // A listing error ends the listing without a message, and the names found so far are still
    // loaded.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_wav_name(name))
            names.push_back(std::move(name));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Checked before each file. A cancelled load returns nothing, dropping the notes already
        // read.
        if (control && control->cancelled())
            return {};
        const std::string& name = names[i];
        const std::string path = (fs::path(dir) / name).string();
        try {
            // Opening a pipe or a device would wait or read forever; a link to a file is fine.
            if (const std::string problem = theory::regular_file_problem(path); !problem.empty())
                throw std::runtime_error(problem);
            // Drops the four characters of the extension that is_wav_name matched.
            const std::string base = name.substr(0, name.size() - 4);
            // When two files map to one key, the later one in listing order replaces the earlier.
            samples[sample_key(base, use_theory)] = load_sample(path, target_fs);
        } catch (const std::exception& e) {
            print_line("Failed to load " + path + ": " + e.what());
        }
        // Failed files are counted too, so done always reaches total.
        if (control)
            control->progress(i + 1, names.size());
    }
    return samples;
}

}  // namespace sound
