#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct fftwf_plan_s;

namespace analysis {

// Magnitude spectra of Hann-windowed frames through a single-precision FFTW plan.
// Plans are created once per size for the whole process (FFTW's planner is not
// thread-safe, so creation is serialised) and then only executed, which FFTW
// allows from any number of threads; each analyser owns its buffers.
class MagnitudeSpectrum {
public:
    explicit MagnitudeSpectrum(int fft_size);
    ~MagnitudeSpectrum();
    MagnitudeSpectrum(const MagnitudeSpectrum&) = delete;
    MagnitudeSpectrum& operator=(const MagnitudeSpectrum&) = delete;

    int size() const { return size_; }
    int bins() const { return size_ / 2 + 1; }

    // Windows the fft_size samples starting at `start` (zeros outside the signal)
    // and returns |X[k]| scaled so that a sine of amplitude a peaks near a.
    std::span<const float> compute(std::span<const float> signal, std::ptrdiff_t start);

private:
    struct Buffers;
    int size_;
    fftwf_plan_s* plan_;
    std::vector<float> window_;
    std::vector<float> magnitude_;
    std::unique_ptr<Buffers> buffers_;
};

// Number of frames a signal of n samples gives with the frame centred on
// start = i·hop − fft_size/2 (the signal is padded with zeros at both ends).
std::size_t frame_count(std::size_t n, int hop);

}  // namespace analysis
