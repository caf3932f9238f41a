#include "core/analysis/pitch_front_end.h"

#include "core/analysis/spectrum.h"
#include "core/music/pitch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <future>
#include <numbers>
#include <stdexcept>
#include <system_error>

namespace analysis {
namespace {

using theory::equal_tempered_hz;
double hz_to_midi(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

// Power of every frame, kept only for the bins that can hold a pitch in range.
struct BandSpectrogram {
    int first_bin = 0;
    int bin_count = 0;
    std::size_t frames = 0;
    std::vector<float> power;  // frames × bin_count

    const float* frame(std::size_t i) const { return power.data() + i * bin_count; }
};

// Runs work(begin, end) over frames 0 … count split among up to `threads` threads;
// each frame's result depends on that frame alone, so the split changes nothing.
template <typename Work>
void for_frames(std::size_t count, int threads, const Work& work)
{
    const std::size_t parts = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(threads, 1)), 1, std::max<std::size_t>(count / 64, 1));
    std::vector<std::future<void>> others;
    std::size_t done_here = parts;  // parts from here on run on this thread
    for (std::size_t p = 1; p < parts; ++p) {
        try {
            others.push_back(std::async(std::launch::async, [&work, p, parts, count] {
                work(count * p / parts, count * (p + 1) / parts);
            }));
        } catch (const std::system_error&) {
            done_here = p;  // no thread to be had: this one does the rest
            break;
        }
    }
    work(0, count / parts);
    for (std::size_t p = done_here; p < parts; ++p)
        work(count * p / parts, count * (p + 1) / parts);
    for (auto& other : others)
        other.get();
}

void check(int rate, const PitchFrontEndOptions& o)
{
    if (rate <= 0)
        throw std::invalid_argument("sample rate must be positive");
    if (o.fft_size < 256 || o.fft_size % 2 != 0 || o.hop <= 0 || o.lowest_midi > o.highest_midi ||
        o.lowest_midi < 0 || !(o.whiten_octaves > 0.0) || o.overtones < 0 ||
        !(o.overtone_decay >= 0.0 && o.overtone_decay < 1.0))
        throw std::invalid_argument("invalid pitch front-end options");
}

BandSpectrogram band_spectrogram(std::span<const float> samples, int rate,
                                 const PitchFrontEndOptions& o, int threads)
{
    const double bin_hz = static_cast<double>(rate) / o.fft_size;
    // One semitone of slack on either side lets the tuning shift pitches across the edge.
    const int lo =
        std::max(1, static_cast<int>(std::floor(equal_tempered_hz(o.lowest_midi - 1.5) / bin_hz)));
    const int hi =
        std::min(o.fft_size / 2,
                 static_cast<int>(std::ceil(equal_tempered_hz(o.highest_midi + 1.5) / bin_hz)));

    BandSpectrogram spec;
    spec.first_bin = lo;
    spec.bin_count = std::max(0, hi - lo + 1);
    spec.frames = frame_count(samples.size(), o.hop);
    spec.power.resize(spec.frames * spec.bin_count);
    for_frames(spec.frames, threads, [&](std::size_t begin, std::size_t end) {
        PowerSpectrum fft(o.fft_size);
        for (std::size_t i = begin; i < end; ++i) {
            auto start = static_cast<std::ptrdiff_t>(i * o.hop) - o.fft_size / 2;
            auto power = fft.compute(samples, start);
            std::copy_n(power.begin() + lo, spec.bin_count,
                        spec.power.begin() + static_cast<std::ptrdiff_t>(i * spec.bin_count));
        }
    });
    return spec;
}

double tuning_of(const BandSpectrogram& spec, int rate, const PitchFrontEndOptions& o)
{
    const double bin_hz = static_cast<double>(rate) / o.fft_size;
    std::complex<double> acc;
    for (std::size_t f = 0; f < spec.frames; ++f) {
        const float* p = spec.frame(f);
        const float peak = *std::max_element(p, p + spec.bin_count);
        if (!(peak > 0.0f))
            continue;
        // Only clear partials (within 26 dB of the loudest): weak peaks are mostly
        // noise and window sidelobes.
        const float floor = peak * 0.0025f;
        for (int k = 1; k + 1 < spec.bin_count; ++k) {
            if (p[k] <= floor || p[k] <= p[k - 1] || p[k] < p[k + 1])
                continue;
            // Parabola through the log spectrum; log power serves as well as log
            // magnitude since the factor of two cancels.
            const double a = std::log(p[k - 1] + 1e-24);
            const double b = std::log(p[k] + 1e-24);
            const double c = std::log(p[k + 1] + 1e-24);
            const double denom = a - 2.0 * b + c;
            const double offset = denom < 0.0 ? 0.5 * (a - c) / denom : 0.0;
            const double midi = hz_to_midi((spec.first_bin + k + offset) * bin_hz);
            if (midi < o.lowest_midi - 0.5 || midi > o.highest_midi + 0.5)
                continue;
            acc += std::sqrt(static_cast<double>(p[k])) *
                   std::polar(1.0, 2.0 * std::numbers::pi * midi);
        }
    }
    if (std::abs(acc) == 0.0)
        return 0.0;
    return std::arg(acc) / (2.0 * std::numbers::pi);
}

// Each bin feeds the semitone nearest to it, with a weight that falls to zero
// at the boundary between two semitones so that no bin is counted twice.
struct BinMap {
    std::vector<int> semitone;  // index into lowest_midi … highest_midi, or −1
    std::vector<float> weight;
};

BinMap bin_map(const BandSpectrogram& spec, int rate, const PitchFrontEndOptions& o, double tuning)
{
    const double bin_hz = static_cast<double>(rate) / o.fft_size;
    BinMap map;
    map.semitone.assign(spec.bin_count, -1);
    map.weight.assign(spec.bin_count, 0.0f);
    for (int k = 0; k < spec.bin_count; ++k) {
        const double midi = hz_to_midi((spec.first_bin + k) * bin_hz) - tuning;
        const double nearest = std::round(midi);
        if (nearest < o.lowest_midi || nearest > o.highest_midi)
            continue;
        const double c = std::cos(std::numbers::pi * (midi - nearest));
        map.semitone[k] = static_cast<int>(nearest) - o.lowest_midi;
        map.weight[k] = static_cast<float>(c * c);
    }
    return map;
}

// Subtracts the mean of the surrounding semitones (the frame's broadband floor)
// and keeps what stands above it. Prefix sums keep it linear in the row length.
void whiten_row(std::span<float> row, int half_width, std::vector<double>& prefix)
{
    const int n = static_cast<int>(row.size());
    prefix.assign(n + 1, 0.0);
    for (int s = 0; s < n; ++s)
        prefix[s + 1] = prefix[s] + row[s];
    for (int s = 0; s < n; ++s) {
        const int a = std::max(0, s - half_width);
        const int b = std::min(n, s + half_width + 1);
        const double mean = (prefix[b] - prefix[a]) / (b - a);
        row[s] = static_cast<float>(std::max(0.0, row[s] - mean));
    }
}

// Semitone distance of harmonic h above its fundamental.
int harmonic_offset(int h) { return static_cast<int>(std::lround(12.0 * std::log2(h))); }

// Lowest notes first: each semitone's remaining salience is taken as a note whose
// decaying harmonics are removed from the semitones above.
void suppress_overtones_row(std::span<float> row, const std::vector<int>& offsets, double decay)
{
    const int n = static_cast<int>(row.size());
    for (int s = 0; s < n; ++s) {
        double expected = row[s];
        if (!(expected > 0.0))
            continue;
        for (int off : offsets) {
            expected *= decay;
            const int t = s + off;
            if (t >= n)
                break;
            row[t] = static_cast<float>(std::max(0.0, row[t] - expected));
        }
    }
}

}  // namespace

SemitoneSpectrogram semitone_spectrogram(std::span<const float> samples, int rate,
                                         const PitchFrontEndOptions& options, int threads)
{
    check(rate, options);
    const BandSpectrogram spec = band_spectrogram(samples, rate, options, threads);
    SemitoneSpectrogram out;
    out.lowest_midi = options.lowest_midi;
    out.semitones = options.highest_midi - options.lowest_midi + 1;
    out.frames_per_second = static_cast<double>(rate) / options.hop;
    out.tuning = options.estimate_tuning ? tuning_of(spec, rate, options) : 0.0;
    const BinMap map = bin_map(spec, rate, options, out.tuning);

    std::vector<int> offsets;
    for (int h = 2; h <= options.overtones + 1; ++h)
        offsets.push_back(harmonic_offset(h));
    const int half_width = std::max(1, static_cast<int>(std::lround(6.0 * options.whiten_octaves)));

    out.salience.assign(spec.frames * out.semitones, 0.0f);
    for_frames(spec.frames, threads, [&](std::size_t begin, std::size_t end) {
        std::vector<double> energy(out.semitones);
        std::vector<double> prefix;
        for (std::size_t f = begin; f < end; ++f) {
            std::fill(energy.begin(), energy.end(), 0.0);
            const float* p = spec.frame(f);
            for (int k = 0; k < spec.bin_count; ++k) {
                if (map.semitone[k] >= 0)
                    energy[map.semitone[k]] += static_cast<double>(map.weight[k]) * p[k];
            }
            std::span<float> row(out.salience.data() + f * out.semitones, out.semitones);
            for (int s = 0; s < out.semitones; ++s)
                row[s] = static_cast<float>(std::sqrt(energy[s]));
            if (options.whiten)
                whiten_row(row, half_width, prefix);
            if (options.suppress_overtones)
                suppress_overtones_row(row, offsets, options.overtone_decay);
        }
    });
    return out;
}

Chroma fold_chroma(const SemitoneSpectrogram& spectrogram, const ChromaFold& fold)
{
    Chroma chroma;
    const std::size_t frames = spectrogram.frames();
    for (auto& row : chroma.rows)
        row.assign(frames, 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto row = spectrogram.frame(f);
        for (int s = 0; s < spectrogram.semitones; ++s) {
            const int midi = spectrogram.lowest_midi + s;
            if (midi < fold.lowest_midi || midi > fold.highest_midi)
                continue;
            double v = row[s];
            if (fold.compression > 0.0)
                v = std::log1p(fold.compression * v);
            if (midi < fold.bass_split_midi)
                v *= 1.0 + fold.bass_weight;
            chroma.rows[midi % 12][f] += static_cast<float>(v);
        }
    }
    return chroma;
}

Chroma segment_chroma(const Chroma& chroma, std::span<const std::size_t> boundaries)
{
    const std::size_t n = chroma.frames();
    Chroma out;
    for (auto& row : out.rows)
        row.assign(boundaries.size(), 0.0f);
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        const std::size_t a = std::min(boundaries[i], n);
        const std::size_t b =
            i + 1 < boundaries.size() ? std::min(std::max(boundaries[i + 1], a), n) : n;
        if (b <= a)
            continue;
        for (int k = 0; k < 12; ++k) {
            double sum = 0.0;
            for (std::size_t f = a; f < b; ++f)
                sum += chroma.rows[k][f];
            out.rows[k][i] = static_cast<float>(sum / static_cast<double>(b - a));
        }
    }
    return out;
}

std::size_t frame_at(double seconds, double frames_per_second)
{
    const double f = std::round(seconds * frames_per_second);
    return f > 0.0 ? static_cast<std::size_t>(f) : 0;
}

}  // namespace analysis
