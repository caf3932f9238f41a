/*
 * Exports the module's versioned entry point, which passes each call to a local wrapper; the
 * wrapper runs decode with the caller's hints and turns any exception into a Status code, with the
 * exception's message left in error.
 */
#include "core/io/decoder_module.h"

#include "core/io/audio_decoder.h"
#include "core/io/errors.h"

#include <new>
#include <stdexcept>
#include <type_traits>

namespace {

// Exceptions do not cross the module boundary: the loader rebuilds them from the
// status, so both sides need not agree on type identity.
int decode_mono(const char* path, int rate, double max_seconds, const analysis::DecodeHints* hints,
                analysis::MonoAudio* audio, std::string* error)
{
    using namespace analysis::decoder_module;
    // The hints are dereferenced without a check, so callers must pass a non-null pointer.
    try {
        *audio = decode(path, rate, max_seconds, *hints);
        return OK;
    } catch (const UnsupportedFormat& e) {
        *error = e.what();
        return NOT_MINE;
    } catch (const analysis::DecodeError& e) {
        *error = e.what();
        return DECODE_FAILED;
    } catch (const std::invalid_argument& e) {
        *error = e.what();
        return INVALID_ARGUMENT;
    } catch (const std::exception& e) {
        *error = e.what();
        // This handler comes after invalid_argument because invalid_argument derives from
        // std::exception and would otherwise be reported as OTHER_FAILURE.
        return OTHER_FAILURE;
    } catch (...) {
        *error = "unknown failure in the decoder";
        return OTHER_FAILURE;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int
tonvale_decode_mono_v4(const char* path, int rate, double max_seconds,
                       const analysis::DecodeHints* hints, analysis::MonoAudio* audio,
                       std::string* error)
{
    return decode_mono(path, rate, max_seconds, hints, audio, error);
}

// Compilation stops if this signature drifts from Entry, the type the loader casts the looked-up
// symbol to.
static_assert(std::is_same_v<decltype(&tonvale_decode_mono_v4), analysis::decoder_module::Entry>);
