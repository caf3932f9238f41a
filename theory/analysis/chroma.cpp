/*
 * Builds a 12-row chroma, the energy of each pitch class in each frame, and a tuning estimate from
 * mono samples. band_spectrogram computes a power spectrum every hop samples and keeps only the
 * bins that can hold a pitch in range. tuning_of finds spectral peaks and averages their
 * fractional MIDI positions on a circle. bin_map assigns each bin, shifted by that tuning, to its
 * nearest semitone with a cos² weight, and compute_chroma sums the weighted power per semitone,
 * compresses it and folds the semitones into pitch classes. Invalid options throw
 * std::invalid_argument before any work is done.
 */
#include "theory/analysis/chroma.h"

#include "theory/analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace analysis {
namespace {

// MIDI 69 is 440 Hz and 12 semitones double the frequency: MIDI 57 gives 220 Hz.
double midi_to_hz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }
double hz_to_midi(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

// Power of every frame, kept only for the bins that can hold a pitch in range.
struct BandSpectrogram {
    int first_bin = 0;
    int bin_count = 0;
    std::size_t frames = 0;
    std::vector<float> power;  // frames × bin_count

    // Row-major: frame i starts at i × bin_count.
    const float* frame(std::size_t i) const { return power.data() + i * bin_count; }
};

void check(int rate, const ChromaOptions& o)
{
    if (rate <= 0)
        throw std::invalid_argument("sample rate must be positive");
    if (o.fft_size < 256 || o.hop <= 0 || o.lowest_midi > o.highest_midi)
        throw std::invalid_argument("invalid chroma options");
}

BandSpectrogram band_spectrogram(std::span<const float> samples, int rate, const ChromaOptions& o)
{
    check(rate, o);
    // Example: at 22050 Hz with fft_size 4096, each bin is about 5.38 Hz wide.
    const double bin_hz = static_cast<double>(rate) / o.fft_size;
    // One semitone of slack on either side lets the tuning shift pitches across the edge.
    const int lo = std::max(1, static_cast<int>(std::floor(midi_to_hz(o.lowest_midi - 1.5) / bin_hz)));
    const int hi = std::min(o.fft_size / 2, static_cast<int>(std::ceil(midi_to_hz(o.highest_midi + 1.5) / bin_hz)));

    BandSpectrogram spec;
    spec.first_bin = lo;
    // The band is empty, not negative, when the whole range lies above the Nyquist frequency.
    spec.bin_count = std::max(0, hi - lo + 1);
    spec.frames = frame_count(samples.size(), o.hop);
    spec.power.resize(spec.frames * spec.bin_count);
    PowerSpectrum fft(o.fft_size);
    for (std::size_t i = 0; i < spec.frames; ++i) {
        // Frames are centred on i × hop, so the first frames start before sample 0 and start is
        // negative.
        auto start = static_cast<std::ptrdiff_t>(i * o.hop) - o.fft_size / 2;
        auto power = fft.compute(samples, start);
        std::copy_n(power.begin() + lo, spec.bin_count, spec.power.begin() + i * spec.bin_count);
    }
    return spec;
}

double tuning_of(const BandSpectrogram& spec, int rate, const ChromaOptions& o)
{
    const double bin_hz = static_cast<double>(rate) / o.fft_size;
    std::complex<double> acc;
    for (std::size_t f = 0; f < spec.frames; ++f) {
        const float* p = spec.frame(f);
        const float peak = *std::max_element(p, p + spec.bin_count);
        // Silent frames are skipped; the negated test also skips a NaN peak.
        if (!(peak > 0.0f))
            continue;
        // Only clear partials (within 26 dB of the loudest): weak peaks are mostly
        // noise and window sidelobes.
        const float floor = peak * 0.0025f;
        for (int k = 1; k + 1 < spec.bin_count; ++k) {
            // A bin counts as a peak when it is above the floor, strictly above its left neighbour
            // and at least its right one, so a flat top of two bins is counted once.
            if (p[k] <= floor || p[k] <= p[k - 1] || p[k] < p[k + 1])
                continue;
            // Parabola through the log spectrum; log power serves as well as log
            // magnitude since the factor of two cancels.
            const double a = std::log(p[k - 1] + 1e-24);
            const double b = std::log(p[k] + 1e-24);
            const double c = std::log(p[k + 1] + 1e-24);
            const double denom = a - 2.0 * b + c;
            // The vertex lies at 0.5(a − c)/(a − 2b + c) bins from k, used only when the parabola
            // opens downward. Example: a = 0, b = 1, c = 0.5 gives denom −1.5 and offset +0.167,
            // toward the larger right neighbour.
            const double offset = denom < 0.0 ? 0.5 * (a - c) / denom : 0.0;
            const double midi = hz_to_midi((spec.first_bin + k + offset) * bin_hz);
            if (midi < o.lowest_midi - 0.5 || midi > o.highest_midi + 0.5)
                continue;
            // Each peak adds a phasor at angle 2π × midi, weighted by its magnitude; whole
            // semitones make full turns, so only the fractional part counts. Peaks at 60.1 and
            // 67.1 both point at 0.1 of a turn.
            acc += std::sqrt(static_cast<double>(p[k])) * std::polar(1.0, 2.0 * std::numbers::pi * midi);
        }
    }
    if (std::abs(acc) == 0.0)
        return 0.0;
    // arg lies in (−π, π], so the tuning lies in (−0.5, 0.5] semitone; with no peaks the
    // accumulator stays zero and the tuning is 0.
    return std::arg(acc) / (2.0 * std::numbers::pi);
}

// Each bin feeds the semitone nearest to it, with a weight that falls to zero
// at the boundary between two semitones so that no bin is counted twice.
struct BinMap {
    // The index is counted from lowest_midi.
    std::vector<int> semitone;  // index into lowest_midi … highest_midi, or −1
    std::vector<float> weight;
};

BinMap bin_map(const BandSpectrogram& spec, int rate, const ChromaOptions& o, double tuning)
{
    const double bin_hz = static_cast<double>(rate) / o.fft_size;
    BinMap map;
    map.semitone.assign(spec.bin_count, -1);
    map.weight.assign(spec.bin_count, 0.0f);
    for (int k = 0; k < spec.bin_count; ++k) {
        // Subtracting the tuning centres the semitones on where the recording's pitches actually
        // lie.
        const double midi = hz_to_midi((spec.first_bin + k) * bin_hz) - tuning;
        const double nearest = std::round(midi);
        if (nearest < o.lowest_midi || nearest > o.highest_midi)
            continue;
        // The weight is cos²(π·d) for a distance d to the nearest semitone in [−0.5, 0.5]: 1 at
        // the centre, 0.5 at d = 0.25, 0 at the boundary.
        const double c = std::cos(std::numbers::pi * (midi - nearest));
        map.semitone[k] = static_cast<int>(nearest) - o.lowest_midi;
        map.weight[k] = static_cast<float>(c * c);
    }
    return map;
}

}  // namespace

double estimate_tuning(std::span<const float> samples, int rate, const ChromaOptions& options)
{
    return tuning_of(band_spectrogram(samples, rate, options), rate, options);
}

Chroma compute_chroma(std::span<const float> samples, int rate, const ChromaOptions& options)
{
    const BandSpectrogram spec = band_spectrogram(samples, rate, options);
    // The tuning comes from the same spectrogram, so no second pass of transforms is needed.
    const double tuning = options.estimate_tuning ? tuning_of(spec, rate, options) : 0.0;
    const BinMap map = bin_map(spec, rate, options, tuning);

    Chroma chroma;
    for (auto& row : chroma.rows)
        row.assign(spec.frames, 0.0f);
    const int semitones = options.highest_midi - options.lowest_midi + 1;
    std::vector<double> energy(semitones);
    for (std::size_t f = 0; f < spec.frames; ++f) {
        std::fill(energy.begin(), energy.end(), 0.0);
        const float* p = spec.frame(f);
        for (int k = 0; k < spec.bin_count; ++k) {
            if (map.semitone[k] >= 0)
                energy[map.semitone[k]] += static_cast<double>(map.weight[k]) * p[k];
        }
        for (int s = 0; s < semitones; ++s) {
            // The square root turns summed power into amplitude; log1p then compresses it, and
            // zero stays zero.
            double amplitude = std::sqrt(energy[s]);
            if (options.compression > 0.0)
                amplitude = std::log1p(options.compression * amplitude);
            // Octaves fold together: MIDI 60 and 72 both add to row 0.
            const int pitch_class = (options.lowest_midi + s) % 12;
            chroma.rows[pitch_class][f] += static_cast<float>(amplitude);
        }
    }
    return chroma;
}

}  // namespace analysis
