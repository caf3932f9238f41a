// load_audio_mono for the analysis library: forwards to a decoder module, each
// loaded on its first use from the first place that has it.
#include "core/io/audio_decoder.h"
#include "core/io/decoder_module.h"
#include "core/io/errors.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace analysis {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> module_candidates(const std::string& file_name)
{
    std::vector<fs::path> places;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        places.push_back(exe.parent_path() / file_name);
        places.push_back(exe.parent_path().parent_path() / "lib" / "tonvale" / file_name);
#ifdef TONVALE_DECODER_FROM_BINDIR
        places.push_back(exe.parent_path() / TONVALE_DECODER_FROM_BINDIR / file_name);
#endif
    }
#ifdef TONVALE_DECODER_INSTALL_DIR
    places.push_back(fs::path(TONVALE_DECODER_INSTALL_DIR) / file_name);
#endif
#ifdef TONVALE_DECODER_BUILD_DIR
    // Tests and the programs run from the build tree, where nothing is installed.
    places.push_back(fs::path(TONVALE_DECODER_BUILD_DIR) / file_name);
#endif
    return places;
}

struct LoadedModule {
    decoder_module::Entry entry = nullptr;
    std::string failure;
};

LoadedModule open_module(const std::string& file_name)
{
    LoadedModule loaded;
    std::string tried;
    for (const fs::path& place : module_candidates(file_name)) {
        std::error_code ec;
        if (!fs::is_regular_file(place, ec))
            continue;
        // Kept for the rest of the process: FFmpeg cannot be unloaded safely.
        void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            tried += std::string("; ") + (why ? why : place.string());
            continue;
        }
        void* symbol = dlsym(handle, decoder_module::ENTRY_NAME);
        if (!symbol) {
            tried += "; " + place.string() + " lacks " + decoder_module::ENTRY_NAME;
            dlclose(handle);
            continue;
        }
        loaded.entry = reinterpret_cast<decoder_module::Entry>(symbol);
        return loaded;
    }
    loaded.failure =
        "the audio decoder (" + file_name + ") is not installed next to the program" + tried;
    return loaded;
}

const LoadedModule& ffmpeg_decoder()
{
    static std::once_flag once;
    static LoadedModule loaded;
    std::call_once(once, [] { loaded = open_module(decoder_module::FILE_NAME); });
    return loaded;
}

const LoadedModule& light_decoder()
{
    static std::once_flag once;
    static LoadedModule loaded;
    std::call_once(once, [] { loaded = open_module(decoder_module::LIGHT_FILE_NAME); });
    return loaded;
}

// The module's answer, or nothing when the module leaves the file to another.
std::optional<MonoAudio> decode_with(const LoadedModule& module, const std::string& path,
                                     int target_rate, double max_seconds, const DecodeHints& hints,
                                     std::string& not_mine)
{
    if (!module.entry)
        throw DecodeError("cannot decode '" + path + "': " + module.failure);
    MonoAudio audio;
    audio.rate = target_rate;
    std::string error;
    switch (module.entry(path.c_str(), target_rate, max_seconds, &hints, &audio, &error)) {
    case decoder_module::OK: return audio;
    case decoder_module::NOT_MINE: not_mine = error; return std::nullopt;
    case decoder_module::DECODE_FAILED: throw DecodeError(error);
    case decoder_module::INVALID_ARGUMENT: throw std::invalid_argument(error);
    default: throw AnalysisError(error);
    }
}

}  // namespace

MonoAudio load_audio_mono_with(DecoderChoice choice, const std::string& path, int target_rate,
                               double max_seconds, const DecodeHints& hints)
{
    std::string not_mine;
    if (choice != DecoderChoice::FfmpegOnly) {
        const LoadedModule& light = light_decoder();
        // Without the light module every file still decodes, only later.
        if (light.entry || choice == DecoderChoice::LightOnly) {
            if (auto audio = decode_with(light, path, target_rate, max_seconds, hints, not_mine))
                return std::move(*audio);
            if (choice == DecoderChoice::LightOnly)
                throw DecodeError("cannot decode '" + path + "' without FFmpeg: " + not_mine);
        }
    }
    if (auto audio = decode_with(ffmpeg_decoder(), path, target_rate, max_seconds, hints, not_mine))
        return std::move(*audio);
    throw DecodeError("cannot decode '" + path + "': " + not_mine);
}

MonoAudio load_audio_mono(const std::string& path, int target_rate, double max_seconds,
                          const DecodeHints& hints)
{
    return load_audio_mono_with(DecoderChoice::Automatic, path, target_rate, max_seconds, hints);
}

}  // namespace analysis
