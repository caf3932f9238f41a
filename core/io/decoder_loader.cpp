// load_audio_mono for the analysis library: forwards to the decoder module, loaded
// on its first use from the one place it was installed or built to.
#include "core/io/audio_decoder.h"
#include "core/io/decoder_module.h"
#include "core/io/errors.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace analysis {
namespace {

namespace fs = std::filesystem;

std::atomic<DecodeStopCheck> stop_check{nullptr};

// Whether path lies inside folder, both taken as the file system resolves them.
bool lies_inside(const fs::path& path, const fs::path& folder)
{
    std::error_code ec;
    const fs::path inner = fs::weakly_canonical(path, ec);
    const fs::path outer = fs::weakly_canonical(folder, ec);
    if (ec || outer.empty())
        return false;
    auto [mismatch, rest] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    (void)rest;
    return mismatch == outer.end();
}

std::string changeable_by_others(const fs::path& path, const struct stat& st)
{
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return path.string() + " belongs to another user";
    if (st.st_mode & S_IWOTH)
        return path.string() + " can be changed by any user";
    return {};
}

struct LoadedModule {
    decoder_module::Entry entry = nullptr;
    std::string failure;
};

LoadedModule open_module()
{
    LoadedModule loaded;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        loaded.failure = "the program's own location is unknown: " + ec.message();
        return loaded;
    }
    const fs::path place = decoder_module::module_path(exe);
    const std::string missing = "the audio decoder " + place.string() + " is not installed";
    if (!fs::exists(place, ec)) {
        loaded.failure = missing;
        return loaded;
    }
    if (std::string problem = decoder_module::module_trust_problem(place); !problem.empty()) {
        loaded.failure = "the audio decoder is not loaded: " + problem;
        return loaded;
    }
    // Kept for the rest of the process: FFmpeg cannot be unloaded safely.
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.failure = missing + ": " + (why ? why : "it cannot be loaded");
        return loaded;
    }
    void* symbol = dlsym(handle, decoder_module::ENTRY_NAME);
    if (!symbol) {
        loaded.failure = "the audio decoder " + place.string() + " is from another version";
        dlclose(handle);
        return loaded;
    }
    loaded.entry = reinterpret_cast<decoder_module::Entry>(symbol);
    return loaded;
}

const LoadedModule& decoder()
{
    static std::once_flag once;
    static LoadedModule loaded;
    std::call_once(once, [] { loaded = open_module(); });
    return loaded;
}

}  // namespace

fs::path decoder_module::module_path(const fs::path& executable)
{
    // Relative to the installed programs, so that a tree installed under another
    // prefix (cmake --install --prefix, a package) still finds its module.
    const fs::path installed =
        (executable.parent_path() / TONVALE_DECODER_FROM_BINDIR / FILE_NAME).lexically_normal();
#if defined(TONVALE_BUILD_ROOT) && defined(TONVALE_DECODER_BUILD_DIR)
    // The programs and tests of the build tree, where nothing is installed (except
    // by the install tests, into a prefix inside it).
    std::error_code ec;
    if (lies_inside(executable, TONVALE_BUILD_ROOT) && !fs::exists(installed, ec))
        return fs::path(TONVALE_DECODER_BUILD_DIR) / FILE_NAME;
#endif
    return installed;
}

std::string decoder_module::module_trust_problem(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return path.string() + ": " + std::generic_category().message(errno);
    if (!S_ISREG(st.st_mode))
        return path.string() + " is not a regular file";
    if (std::string why = changeable_by_others(path, st); !why.empty())
        return why;
    const fs::path folder = path.parent_path();
    if (::stat(folder.c_str(), &st) != 0)
        return folder.string() + ": " + std::generic_category().message(errno);
    return changeable_by_others(folder, st);
}

void set_decode_stop_check(DecodeStopCheck check) { stop_check.store(check); }

MonoAudio load_audio_mono(const std::string& path, int target_rate, double max_seconds)
{
    const LoadedModule& module = decoder();
    if (!module.entry)
        throw DecodeError("cannot decode '" + path + "': " + module.failure);
    MonoAudio audio;
    audio.rate = target_rate;
    std::string error;
    switch (
        module.entry(path.c_str(), target_rate, max_seconds, stop_check.load(), &audio, &error)) {
    case decoder_module::OK: return audio;
    case decoder_module::DECODE_FAILED: throw DecodeError(error);
    case decoder_module::STOPPED: throw DecodeStopped(error);
    case decoder_module::INVALID_ARGUMENT: throw std::invalid_argument(error);
    default: throw AnalysisError(error);
    }
}

}  // namespace analysis
