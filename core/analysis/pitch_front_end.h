#pragma once

#include "core/analysis/chroma.h"

#include <cstddef>
#include <span>
#include <vector>

namespace analysis {

// How the per-frame pitch salience is made from a short-time Fourier transform.
struct PitchFrontEndOptions {
    int fft_size = 8192;    // 0.37 s at 22050 Hz: 2.7 Hz bins, fine enough for bass notes
    int hop = 2048;         // a key or a chord needs no finer time grid
    int lowest_midi = 36;   // C2 (65 Hz); lower semitones are closer than a bin
    int highest_midi = 95;  // B6 (1976 Hz): above it the spectrum is mostly overtones and cymbals
    bool estimate_tuning = true;  // place semitones relative to the recording's own A
    // Removes the broadband floor of each frame (drums, noise, reverb tails): the
    // local mean over about an octave of semitones is subtracted, so that only
    // peaks standing out of their neighbourhood count as pitches.
    bool whiten = true;
    double whiten_octaves = 1.0;
    // Takes the expected overtones of each lower note away from the semitones
    // above it, so that a note's third and fifth harmonics do not vote for
    // pitch classes foreign to it.
    bool suppress_overtones = true;
    double overtone_decay = 0.6;  // amplitude of harmonic h relative to h − 1
    int overtones = 7;            // harmonics 2 … overtones + 1 are removed
};

// Pitch salience on a semitone grid: one row of `semitones` values per frame,
// semitone s being MIDI note lowest_midi + s after the tuning correction.
// Values are non-negative amplitudes (not compressed).
struct SemitoneSpectrogram {
    int lowest_midi = 0;
    int semitones = 0;
    double frames_per_second = 0.0;
    double tuning = 0.0;          // semitones above A = 440 Hz (−0.5 … 0.5)
    std::vector<float> salience;  // frames × semitones

    std::size_t frames() const { return semitones > 0 ? salience.size() / semitones : 0; }
    std::span<const float> frame(std::size_t i) const
    {
        return std::span<const float>(salience).subspan(i * semitones, semitones);
    }
};

// One pass over mono samples at `rate` Hz, its frames shared among up to `threads`
// threads (the result is the same for any number). Throws std::invalid_argument
// for a rate that is not positive or options that make no sense.
SemitoneSpectrogram semitone_spectrogram(std::span<const float> samples, int rate,
                                         const PitchFrontEndOptions& options = {}, int threads = 1);

// How semitones are folded onto pitch classes.
struct ChromaFold {
    int lowest_midi = 0;  // semitones outside lowest … highest are left out
    int highest_midi = 127;
    double compression = 1000.0;  // log(1 + c·salience); 0 keeps linear values
    // Semitones below bass_split_midi count 1 + bass_weight times: the bass
    // register carries the tonic more often than the others.
    double bass_weight = 0.0;
    int bass_split_midi = 48;
};

// The 12 × frames chroma of a semitone spectrogram.
Chroma fold_chroma(const SemitoneSpectrogram& spectrogram, const ChromaFold& fold = {});

// The mean chroma of each span between consecutive boundaries (in frames,
// ascending; the last span runs to the end). Boundaries outside the chroma are
// clamped; empty spans give zero columns.
Chroma segment_chroma(const Chroma& chroma, std::span<const std::size_t> boundaries);

// Frame index nearest a time in seconds, for turning beat times into boundaries.
std::size_t frame_at(double seconds, double frames_per_second);

}  // namespace analysis
