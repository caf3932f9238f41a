#include "core/analysis/tempo.h"

#include "core/analysis/loudness.h"
#include "core/analysis/spectrum.h"
#include "core/io/errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace analysis {
namespace {

constexpr double HOP_SECONDS = 256.0 / 22050.0;  // about 86 envelope values per second
constexpr double WINDOW_SECONDS = 1024.0 / 22050.0;
constexpr double LOWEST_BAND_HZ = 40.0;
constexpr double BANDS_PER_OCTAVE = 3.0;
constexpr double COMPRESSION = 1000.0;
constexpr double MAX_LAG_SECONDS = 4.5;  // four beats at the slowest tempo
constexpr double START_PRIOR_CENTRE_BPM = 120.0;
constexpr double START_PRIOR_OCTAVES = 1.0;
constexpr double CHANGE_WINDOW_SECONDS = 0.35;

int next_power_of_two(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

// First bin of each band, log-spaced, every band at least one bin wide; the last
// entry is one past the last bin.
std::vector<int> band_edges(int fft_size, int rate)
{
    const double bin_hz = static_cast<double>(rate) / fft_size;
    const int last = fft_size / 2;
    std::vector<int> edges{std::max(1, static_cast<int>(LOWEST_BAND_HZ / bin_hz))};
    for (double hz = LOWEST_BAND_HZ;;) {
        hz *= std::exp2(1.0 / BANDS_PER_OCTAVE);
        int bin = std::max(edges.back() + 1, static_cast<int>(std::lround(hz / bin_hz)));
        if (bin >= last)
            break;
        edges.push_back(bin);
    }
    edges.push_back(last + 1);
    return edges;
}

// Autocorrelation of the curve with its mean removed, normalised by the number of
// overlapping terms.
std::vector<double> autocorrelation(const std::vector<float>& env, int max_lag)
{
    const int n = static_cast<int>(env.size());
    std::vector<double> x(env.begin(), env.end());
    const double mean = n > 0 ? std::accumulate(x.begin(), x.end(), 0.0) / n : 0.0;
    for (double& v : x)
        v -= mean;
    std::vector<double> r(max_lag + 1, 0.0);
    for (int lag = 0; lag <= max_lag && lag < n; ++lag) {
        double s = 0.0;
        for (int t = 0; t + lag < n; ++t)
            s += x[t] * x[t + lag];
        r[lag] = s / (n - lag);
    }
    return r;
}

double interpolate(const std::vector<double>& r, double lag)
{
    const int i = static_cast<int>(lag);
    if (i < 0 || i + 1 >= static_cast<int>(r.size()))
        return 0.0;
    const double f = lag - i;
    return r[i] * (1.0 - f) + r[i + 1] * f;
}

// Periodicity at a beat period: the autocorrelation at the period and its first
// multiples, so that a pulse that keeps going scores higher than a lone echo.
double periodicity(const std::vector<double>& r, double period)
{
    double s = 0.0;
    int used = 0;
    for (int k = 1; k <= 4; ++k) {
        if (k * period >= r.size() - 1)
            break;
        s += interpolate(r, k * period);
        ++used;
    }
    return used > 0 ? s / used : 0.0;
}

double period_of(double bpm, double fps) { return 60.0 * fps / bpm; }
double bpm_of(double period, double fps) { return 60.0 * fps / period; }

// Strength of the pulses half-way between beats relative to the beats themselves,
// for beats `period` frames apart. Measured in stretches of eight beats, each with
// its own best phase, so that a slightly wrong period or a drifting performance
// does not smear the comparison.
double half_way_ratio(const std::vector<float>& env, double period)
{
    const int n = static_cast<int>(env.size());
    const int reach = 2;  // ±23 ms for timing spread
    auto strength = [&](double pos) {
        const int c = static_cast<int>(std::lround(pos));
        float best = 0.0f;
        for (int i = std::max(0, c - reach); i <= std::min(n - 1, c + reach); ++i)
            best = std::max(best, env[i]);
        return best;
    };
    const double stretch = 8.0 * period;
    double on_sum = 0.0;
    double half_sum = 0.0;
    for (double begin = 0.0; begin + stretch <= n; begin += stretch) {
        double best_on = -1.0;
        double best_half = 0.0;
        for (double phase = 0.0; phase < period; phase += 1.0) {
            double on = 0.0;
            double half = 0.0;
            for (int k = 0; k < 8; ++k) {
                on += strength(begin + phase + k * period);
                half += strength(begin + phase + (k + 0.5) * period);
            }
            if (on > best_on) {
                best_on = on;
                best_half = half;
            }
        }
        on_sum += best_on;
        half_sum += best_half;
    }
    return on_sum > 0.0 ? half_sum / on_sum : 0.0;
}

// Mean autocorrelation over every multiple of the period within the lags
// computed: a steady beat lines up with all of them, a period of one and a half
// beats (or two thirds of one) with only every second or third.
double mean_over_multiples(const std::vector<double>& r, double period)
{
    double s = 0.0;
    int used = 0;
    for (double lag = period; lag < r.size() - 1; lag += period) {
        s += interpolate(r, lag);
        ++used;
    }
    return used > 0 ? s / used : 0.0;
}

// The period with the strongest periodicity within ±`spread` of `period`.
double refine(const std::vector<double>& r, double period, double spread)
{
    double best = period;
    double best_score = -std::numeric_limits<double>::infinity();
    for (double p = period * (1.0 - spread); p <= period * (1.0 + spread); p *= 1.0005) {
        const double s = periodicity(r, p);
        if (s > best_score) {
            best_score = s;
            best = p;
        }
    }
    return best;
}

}  // namespace

OnsetEnvelope onset_envelope(std::span<const float> samples, int rate)
{
    if (rate <= 0)
        throw std::invalid_argument("sample rate must be positive");
    const int hop = std::max(1, static_cast<int>(std::lround(HOP_SECONDS * rate)));
    const int fft_size = next_power_of_two(static_cast<int>(WINDOW_SECONDS * rate));
    const std::vector<int> edges = band_edges(fft_size, rate);
    const std::size_t bands = edges.size() - 1;

    OnsetEnvelope env;
    env.frames_per_second = static_cast<double>(rate) / hop;
    const std::size_t frames = frame_count(samples.size(), hop);
    env.values.assign(frames, 0.0f);
    PowerSpectrum fft(fft_size);
    std::vector<float> previous(bands, 0.0f);
    std::vector<float> current(bands, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        auto power = fft.compute(samples, static_cast<std::ptrdiff_t>(i * hop) - fft_size / 2);
        float flux = 0.0f;
        for (std::size_t b = 0; b < bands; ++b) {
            double energy = 0.0;
            for (int k = edges[b]; k < edges[b + 1]; ++k)
                energy += power[k];
            current[b] = static_cast<float>(std::log1p(COMPRESSION * std::sqrt(energy)));
            if (i > 0)
                flux += std::max(0.0f, current[b] - previous[b]);
        }
        env.values[i] = flux;
        std::swap(previous, current);
    }
    return env;
}

HarmonicChange harmonic_change(const Chroma& chroma, double frames_per_second)
{
    const std::size_t n = chroma.frames();
    std::vector<std::array<double, 12>> unit(n);
    for (std::size_t t = 0; t < n; ++t) {
        double norm = 0.0;
        for (int k = 0; k < 12; ++k) {
            unit[t][k] = chroma.rows[k][t];
            norm += unit[t][k] * unit[t][k];
        }
        norm = std::sqrt(norm);
        for (double& v : unit[t])
            v = norm > 0.0 ? v / norm : 0.0;
    }
    HarmonicChange change;
    change.frames_per_second = frames_per_second;
    change.values.assign(n, 0.0f);
    const auto w = static_cast<std::size_t>(
        std::max(1L, std::lround(CHANGE_WINDOW_SECONDS * frames_per_second)));
    for (std::size_t t = w; t + w <= n; ++t) {
        std::array<double, 12> before{};
        std::array<double, 12> after{};
        for (std::size_t j = 0; j < w; ++j) {
            for (int k = 0; k < 12; ++k) {
                before[k] += unit[t - 1 - j][k];
                after[k] += unit[t + j][k];
            }
        }
        double dot = 0.0, nb = 0.0, na = 0.0;
        for (int k = 0; k < 12; ++k) {
            dot += before[k] * after[k];
            nb += before[k] * before[k];
            na += after[k] * after[k];
        }
        if (nb > 0.0 && na > 0.0)
            change.values[t] = static_cast<float>(1.0 - dot / std::sqrt(nb * na));
    }
    return change;
}

namespace {

// Chords tend to change once a bar, bars being three or four beats: the
// normalised autocorrelation of the harmonic change at that distance.
double bar_harmony(const std::vector<double>& change_acf, double beat_frames)
{
    if (change_acf.empty() || !(change_acf[0] > 0.0))
        return 0.0;
    return std::max(interpolate(change_acf, 3.0 * beat_frames),
                    interpolate(change_acf, 4.0 * beat_frames)) /
           change_acf[0];
}

struct LevelEvidence {
    const std::vector<float>& onsets;
    double onset_fps;
    const std::vector<double>& change_acf;
    double change_fps;
    const TempoOptions& options;

    // Whether the beat is the level with period `slow_period / 2` rather than
    // `slow_period` (in onset frames). Evidence for the faster level: onsets
    // half-way between the slow beats nearly as strong as on them, and chords
    // changing every three or four fast beats; against it a tempo far from the
    // centre of the usual range.
    bool prefer_faster(double slow_period) const
    {
        const double slow_bpm = bpm_of(slow_period, onset_fps);
        const double fast_bpm = 2.0 * slow_bpm;
        double evidence = half_way_ratio(onsets, slow_period);
        if (options.use_harmony)
            evidence += bar_harmony(change_acf, 60.0 / fast_bpm * change_fps);
        const double c = options.prior_centre_bpm;
        evidence += options.prior_weight *
                    (std::abs(std::log2(slow_bpm / c)) - std::abs(std::log2(fast_bpm / c)));
        return evidence >= options.faster_threshold;
    }
};

}  // namespace

std::vector<double> estimate_tempo(const OnsetEnvelope& envelope, const HarmonicChange& harmony,
                                   const TempoOptions& options)
{
    if (!(options.min_bpm > 0.0) || !(options.max_bpm >= 2.0 * options.min_bpm))
        throw std::invalid_argument("the tempo range must span at least one octave");
    const double fps = envelope.frames_per_second;
    const auto& env = envelope.values;
    if (std::all_of(env.begin(), env.end(), [](float v) { return v <= 0.0f; }))
        throw AnalysisError("no beat found: the recording has no onsets");

    const std::vector<double> r =
        autocorrelation(env, static_cast<int>(std::ceil(MAX_LAG_SECONDS * fps)));
    const std::vector<double> change_acf = autocorrelation(
        harmony.values,
        static_cast<int>(std::ceil(2.0 * MAX_LAG_SECONDS * harmony.frames_per_second)));

    // Start from the strongest pulse under a broad preference for moderate tempi;
    // the level is settled below.
    double period = period_of(options.min_bpm, fps);
    double best_score = -std::numeric_limits<double>::infinity();
    for (double bpm = options.min_bpm; bpm <= options.max_bpm; bpm *= 1.002) {
        const double octaves = std::log2(bpm / START_PRIOR_CENTRE_BPM) / START_PRIOR_OCTAVES;
        const double score =
            periodicity(r, period_of(bpm, fps)) * std::exp(-0.5 * octaves * octaves);
        if (score > best_score) {
            best_score = score;
            period = period_of(bpm, fps);
        }
    }

    // The strongest pulse may be a dotted beat: three eighths, which the level
    // choice below cannot reach by halving or doubling. The period two thirds as
    // long is the beat instead when it lines up better with the envelope's
    // periodicity and with the bar the chord changes mark. (The other way round,
    // a period three halves as long, would mistake half a bar of 3/4 for a beat.)
    if (options.resolve_dotted_beat) {
        auto consistency = [&](double p) {
            double score = r[0] > 0.0 ? mean_over_multiples(r, p) / r[0] : 0.0;
            if (options.use_harmony)
                score += bar_harmony(change_acf, p / fps * harmony.frames_per_second);
            return score;
        };
        const double candidate = refine(r, period * 2.0 / 3.0, 0.03);
        if (bpm_of(candidate, fps) <= options.max_bpm &&
            consistency(candidate) > consistency(period) + options.dotted_margin)
            period = candidate;
    }

    const LevelEvidence evidence{env, fps, change_acf, harmony.frames_per_second, options};
    bool moved = false;
    while (bpm_of(period / 2.0, fps) <= options.max_bpm && evidence.prefer_faster(period)) {
        period = refine(r, period / 2.0, 0.03);
        moved = true;
    }
    while (!moved && bpm_of(period * 2.0, fps) >= options.min_bpm &&
           !evidence.prefer_faster(period * 2.0))
        period = refine(r, period * 2.0, 0.03);

    return {bpm_of(refine(r, period, 0.02), fps)};
}

std::vector<double> estimate_tempo(std::span<const float> samples, int rate,
                                   const TempoOptions& options)
{
    require_audible(samples);
    const ChromaOptions chroma_options;
    const HarmonicChange harmony = harmonic_change(compute_chroma(samples, rate, chroma_options),
                                                   static_cast<double>(rate) / chroma_options.hop);
    return estimate_tempo(onset_envelope(samples, rate), harmony, options);
}

}  // namespace analysis
