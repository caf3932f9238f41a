/*
 * Shared test helpers: writing a 16-bit WAV file with libsndfile, generating a sine wave,
 * estimating frequency from upward zero crossings, and listing a directory's names in the file
 * system's order.
 */
#include "test_support.h"

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace enginetest {

void write_wav(const std::string& path, const std::vector<float>& interleaved, int channels,
               int sample_rate)
{
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With a null handle, sf_strerror gives the error from the last failed sf_open.
    if (!file)
        throw std::runtime_error(sf_strerror(nullptr));
    // Integer division drops any trailing partial frame.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
}

std::vector<float> sine(double freq_hz, int sample_rate, size_t n, float amplitude)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude *
               static_cast<float>(std::sin(2.0 * std::numbers::pi * freq_hz * i / sample_rate));
    return x;
}

double estimate_frequency(const std::vector<float>& x, int sample_rate)
{
    double first = -1.0;
    double last = -1.0;
    // Starts at -1 so that the count is the number of whole periods between the first and last
    // crossing.
    int cycles = -1;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Interpolated crossing position.
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++cycles;
        }
    }
    // Fewer than two crossings give no full period, so 0 is returned.
    if (cycles <= 0)
        return 0.0;
    return cycles * sample_rate / (last - first);
}

std::vector<std::string> listing_order(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    // The directory_iterator order is kept exactly as the file system returns it, without sorting.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace enginetest
