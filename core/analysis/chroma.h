#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace analysis {

// 12 rows (row k = pitch class k, 0 = C) by one column per analysis frame.
struct Chroma {
    std::array<std::vector<float>, 12> rows;
    std::size_t frames() const { return rows[0].size(); }
};

struct ChromaOptions {
    int fft_size = 8192;    // 0.37 s at 22050 Hz: 2.7 Hz bins, fine enough for bass notes
    int hop = 2048;         // a key needs no finer time grid
    int lowest_midi = 36;   // C2 (65 Hz): bass lines carry much of the tonal centre
    int highest_midi = 95;  // B6 (1976 Hz): above it the spectrum is mostly overtones and cymbals
    double compression = 1000.0;  // log(1 + c·amplitude); 0 keeps linear amplitudes
    bool estimate_tuning = true;  // map pitches relative to the recording's own A
};

// Chroma from a short-time Fourier transform of mono samples at `rate` Hz.
Chroma compute_chroma(std::span<const float> samples, int rate, const ChromaOptions& options = {});

// Deviation of the recording's tuning from A = 440 Hz, in semitones (−0.5 … 0.5),
// from the magnitude-weighted circular mean of spectral-peak deviations.
double estimate_tuning(std::span<const float> samples, int rate, const ChromaOptions& options = {});

}  // namespace analysis
