#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct fftwf_plan_s;

namespace analysis {

// Power spectra of Hann-windowed frames through a single-precision FFTW plan.
// Plans are created once per size for the whole process (FFTW's planner is not
// thread-safe, so creation is serialised) and then only executed, which FFTW
// allows from any number of threads; each analyser owns its buffers.
class PowerSpectrum {
public:
    explicit PowerSpectrum(int fft_size);
    ~PowerSpectrum();
    PowerSpectrum(const PowerSpectrum&) = delete;
    PowerSpectrum& operator=(const PowerSpectrum&) = delete;

    int size() const { return size_; }
    int bins() const { return size_ / 2 + 1; }

    // Windows the fft_size samples starting at `start` (zeros outside the signal)
    // and returns |X[k]|² scaled so that a sine of amplitude a peaks near a²
    // (callers that sum energies need no square root per bin).
    std::span<const float> compute(std::span<const float> signal, std::ptrdiff_t start);

private:
    struct Buffers;
    int size_;
    fftwf_plan_s* plan_;
    std::vector<float> window_;
    std::vector<float> power_;
    std::unique_ptr<Buffers> buffers_;
};

// Number of frames a signal of n samples gives with the frame centred on
// start = i·hop − fft_size/2 (the signal is padded with zeros at both ends).
std::size_t frame_count(std::size_t n, int hop);

}  // namespace analysis
