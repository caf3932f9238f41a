#include "core/sound/effects.h"

#include <soxr.h>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace sound {

std::pair<Buffer, int> resample_if_needed(std::span<const float> wav, int src_fs, int target_fs)
{
    if (src_fs == target_fs || wav.empty())
        return {Buffer(wav.begin(), wav.end()), target_fs};
    if (src_fs <= 0 || target_fs <= 0)
        throw std::invalid_argument("sample rates must be positive");
    const long long g = std::gcd(src_fs, target_fs);
    const long long up = target_fs / g;
    const long long down = src_fs / g;
    const size_t capacity =
        static_cast<size_t>((static_cast<long long>(wav.size()) * up + down - 1) / down) + 1;
    Buffer out(capacity);
    // High quality: flat to well past 0.8 of the lower Nyquist frequency and far more than
    // 50 dB of rejection beyond 1.25 of it; linear phase, delay compensated.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    const soxr_error_t err =
        soxr_oneshot(static_cast<double>(src_fs), static_cast<double>(target_fs), 1, wav.data(),
                     wav.size(), nullptr, out.data(), out.size(), &done, &io, &quality, nullptr);
    if (err)
        throw std::runtime_error(std::string("resampling failed: ") + err);
    out.resize(done);
    return {std::move(out), target_fs};
}

}  // namespace sound
