// load_audio_mono for the analysis library: forwards to the decoder module,
// loaded on first use from the first place that has it.
#include "theory/analysis/audio_decoder.h"
#include "theory/analysis/decoder_module.h"
#include "theory/analysis/errors.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace analysis {
namespace {

namespace fs = std::filesystem;

// Places are tried in this order: next to the executable, in lib below its parent directory, in an
// optional directory relative to it, then the compile-time install and build paths. If
// /proc/self/exe cannot be read, only the compile-time paths remain.
std::vector<fs::path> module_candidates()
{
    std::vector<fs::path> places;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        places.push_back(exe.parent_path() / decoder_module::FILE_NAME);
        places.push_back(exe.parent_path().parent_path() / "lib" / "tonvale" /
                         decoder_module::FILE_NAME);
#ifdef TONVALE_DECODER_FROM_BINDIR
        places.push_back(exe.parent_path() / TONVALE_DECODER_FROM_BINDIR /
                         decoder_module::FILE_NAME);
#endif
    }
#ifdef TONVALE_DECODER_INSTALL_DIR
    places.push_back(fs::path(TONVALE_DECODER_INSTALL_DIR) / decoder_module::FILE_NAME);
#endif
#ifdef TONVALE_DECODER_BUILD_PATH
    // Tests and the programs run from the build tree, where nothing is installed.
    places.push_back(TONVALE_DECODER_BUILD_PATH);
#endif
    return places;
}

struct LoadedModule {
    decoder_module::Entry entry = nullptr;
    std::string failure;
};

// The first regular file that loads and exports the entry symbol wins; each failure is appended to
// tried for the final message.
LoadedModule open_module()
{
    LoadedModule loaded;
    std::string tried;
    for (const fs::path& place : module_candidates()) {
        std::error_code ec;
        if (!fs::is_regular_file(place, ec))
            continue;
        // Kept for the rest of the process: FFmpeg cannot be unloaded safely.
        void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A load failure, including an unresolved symbol since RTLD_NOW binds everything at load,
        // is recorded with dlerror's text, and the next place is tried.
        if (!handle) {
            const char* why = dlerror();
            tried += std::string("; ") + (why ? why : place.string());
            continue;
        }
        void* symbol = dlsym(handle, decoder_module::ENTRY_NAME);
        if (!symbol) {
            tried += "; " + place.string() + " lacks " + decoder_module::ENTRY_NAME;
            // A handle is closed only when it lacks the entry; a handle that provides it is never
            // closed.
            dlclose(handle);
            continue;
        }
        loaded.entry = reinterpret_cast<decoder_module::Entry>(symbol);
        return loaded;
    }
    // tried begins with "; ", so the reasons follow the main sentence directly.
    loaded.failure = std::string("the audio decoder (") + decoder_module::FILE_NAME +
                     ") is not installed next to the program" + tried;
    return loaded;
}

const LoadedModule& decoder()
{
    static std::once_flag once;
    static LoadedModule loaded;
    // The search runs a single time per process, even with callers on several threads; a failed
    // search is cached as well, so later calls fail at once without searching again.
    std::call_once(once, [] { loaded = open_module(); });
    return loaded;
}

}  // namespace

MonoAudio load_audio_mono(const std::string& path, int target_rate, double max_seconds)
{
    const LoadedModule& module = decoder();
    if (!module.entry)
        throw DecodeError("cannot decode '" + path + "': " + module.failure);
    MonoAudio audio;
    // The rate is set here; the entry fills in the samples.
    audio.rate = target_rate;
    std::string error;
    // Each status maps to an exception type; the default covers OTHER_FAILURE and any unknown
    // value.
    switch (module.entry(path.c_str(), target_rate, max_seconds, &audio, &error)) {
    case decoder_module::OK:
        return audio;
    case decoder_module::DECODE_FAILED:
        throw DecodeError(error);
    case decoder_module::INVALID_ARGUMENT:
        throw std::invalid_argument(error);
    default:
        throw AnalysisError(error);
    }
}

}  // namespace analysis
