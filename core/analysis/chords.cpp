#include "core/analysis/chords.h"

#include "core/analysis/chord_changes.h"
#include "core/analysis/pitch_front_end.h"
#include "core/music/pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace analysis {
namespace {

constexpr int HOP = 2048;
// The registers chords are read from (MIDI notes): the bass where the root
// usually sits, the harmony above it.
constexpr int BASS_LOWEST_MIDI = 28;
constexpr int BASS_HIGHEST_MIDI = 54;
constexpr int TREBLE_LOWEST_MIDI = 45;
constexpr int TREBLE_HIGHEST_MIDI = 84;
// Light compression: loud notes lead, but a quieter chord tone still counts.
constexpr double COMPRESSION = 10.0;
constexpr int QUALITIES = 6;
constexpr int CHORD_STATES = 12 * QUALITIES;
constexpr int TRIAD_STATES = 24;  // the major and minor triads come first
constexpr int NO_CHORD = CHORD_STATES;
constexpr int STATES = CHORD_STATES + 1;
// Spans of this many beats either side of a beat are compared to see whether
// the harmony changes there.
constexpr int CHANGE_SPANS = 2;

struct QualityInfo {
    ChordQuality quality;
    const char* suffix;  // of the program's chord names
    const char* harte;
    std::array<int, 4> intervals;  // −1: unused
    bool seventh_like;             // needs clearer evidence than a plain triad
    int triad;                     // the quality a seventh chord adds its seventh to, or −1
};

constexpr std::array<QualityInfo, QUALITIES> QUALITY_INFO = {{
    {ChordQuality::Major, "", "maj", {0, 4, 7, -1}, false, -1},
    {ChordQuality::Minor, "m", "min", {0, 3, 7, -1}, false, -1},
    {ChordQuality::Dominant7, "7", "7", {0, 4, 7, 10}, true, 0},
    {ChordQuality::Major7, "maj7", "maj7", {0, 4, 7, 11}, true, 0},
    {ChordQuality::Minor7, "m7", "min7", {0, 3, 7, 10}, true, 1},
    {ChordQuality::Diminished, "dim", "dim", {0, 3, 6, -1}, true, -1},
}};

const QualityInfo& info_of(ChordQuality q) { return QUALITY_INFO[static_cast<int>(q)]; }

ChordLabel label_of_state(int state)
{
    if (state == NO_CHORD)
        return {};
    return {state % 12, QUALITY_INFO[state / 12].quality};
}

using Vector12 = std::array<double, 12>;

Vector12 unit(const std::array<float, 12>& v)
{
    Vector12 u{};
    double norm = 0.0;
    for (int k = 0; k < 12; ++k) {
        u[k] = v[k];
        norm += u[k] * u[k];
    }
    norm = std::sqrt(norm);
    for (double& x : u)
        x = norm > 0.0 ? x / norm : 0.0;
    return u;
}

double dot(const Vector12& a, const Vector12& b)
{
    double s = 0.0;
    for (int k = 0; k < 12; ++k)
        s += a[k] * b[k];
    return s;
}

std::array<Vector12, CHORD_STATES> chord_templates(int harmonics, double decay)
{
    std::array<Vector12, CHORD_STATES> templates{};
    for (int q = 0; q < QUALITIES; ++q) {
        for (int root = 0; root < 12; ++root) {
            Vector12 t{};
            for (int i : QUALITY_INFO[q].intervals) {
                if (i < 0)
                    continue;
                double weight = 1.0;
                for (int h = 1; h <= std::max(harmonics, 1); ++h) {
                    const auto above = static_cast<int>(std::lround(12.0 * std::log2(h)));
                    t[(root + i + above) % 12] += weight;
                    weight *= decay;
                }
            }
            // Zero mean: a flat chroma (noise, drums) fits every template alike,
            // however many pitch classes a template spreads over.
            const double mean = std::accumulate(t.begin(), t.end(), 0.0) / 12.0;
            for (double& x : t)
                x -= mean;
            const double norm = std::sqrt(dot(t, t));
            for (double& x : t)
                x /= norm;
            templates[q * 12 + root] = t;
        }
    }
    return templates;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// How far each pitch class stands out of the bass register: 1 for the strongest,
// 0 at `floor` times the register's mean, so that a flat bass (noise, a drum)
// favours no root much.
std::array<double, 12> bass_evidence(const std::array<float, 12>& bass, double floor)
{
    const double base = floor * std::accumulate(bass.begin(), bass.end(), 0.0) / 12.0;
    const double range = *std::max_element(bass.begin(), bass.end()) - base;
    std::array<double, 12> out{};
    if (range > 0.0)
        for (int k = 0; k < 12; ++k)
            out[k] = (bass[k] - base) / range;
    return out;
}

// Whether the seventh of the chord on `root` sounds clearly enough to be named.
bool has_seventh(const Vector12& x, int root, const QualityInfo& q, double evidence)
{
    if (q.intervals[3] < 0)
        return true;
    double weakest = 1.0;
    for (int i = 0; i < 3; ++i)
        weakest = std::min(weakest, x[(root + q.intervals[i]) % 12]);
    return x[(root + q.intervals[3]) % 12] >= evidence * weakest;
}

// Log-likelihood of every state for every span.
std::vector<std::array<double, STATES>> emissions(const SpanChroma& chroma, const ChordModel& model)
{
    const auto templates = chord_templates(model.template_harmonics, model.harmonic_decay);
    // Whether a seventh sounds is judged against the bare notes: with overtones in
    // the templates, a major triad's third would already account for much of a
    // major seventh (its third harmonic).
    const auto bare = chord_templates(1, 0.0);

    std::vector<double> energy(chroma.spans());
    for (std::size_t s = 0; s < chroma.spans(); ++s)
        energy[s] = std::accumulate(chroma.treble[s].begin(), chroma.treble[s].end(), 0.0);
    const double quiet = model.quiet_fraction * median(energy);

    std::vector<std::array<double, STATES>> out(chroma.spans());
    for (std::size_t s = 0; s < chroma.spans(); ++s) {
        auto& e = out[s];
        if (!(energy[s] > quiet)) {
            e.fill(-model.sharpness);
            e[NO_CHORD] = 0.0;
            continue;
        }
        const Vector12 x = unit(chroma.treble[s]);
        const std::array<double, 12> bass = bass_evidence(chroma.bass[s], model.bass_floor);
        std::array<double, CHORD_STATES> fit{};
        for (int state = 0; state < CHORD_STATES; ++state)
            fit[state] = dot(x, templates[state]);
        double triad_score = 0.0;
        for (int state = 0; state < CHORD_STATES; ++state) {
            const int root = state % 12;
            const QualityInfo& q = QUALITY_INFO[state / 12];
            double chord_fit = fit[state];
            if (q.triad >= 0) {
                const int triad = q.triad * 12 + root;
                chord_fit = fit[triad] + dot(x, bare[state]) - dot(x, bare[triad]);
            }
            double score = chord_fit + model.bass_weight * bass[root];
            if (state < TRIAD_STATES)
                triad_score += score / TRIAD_STATES;
            if (q.seventh_like)
                score -= model.seventh_penalty;
            // Without its seventh the chord is ruled out, not merely less likely.
            if (!has_seventh(x, root, q, model.seventh_evidence))
                score -= 1.0;
            e[state] = model.sharpness * score;
        }
        e[NO_CHORD] = model.sharpness * (triad_score + model.no_chord_margin);
    }
    return out;
}

// Log-probabilities of moving from each state (row) to each (column) from one span
// to the next. A chord keeps itself with the self-transition probability and
// gives way to no chord with `no_chord_entry`; the rest goes to the other chords
// in proportion to how often songs make that change (the qualities and the
// root's step), so that common moves such as a fourth up win close calls.
std::vector<double> transitions(const ChordModel& model)
{
    const double stay = std::clamp(model.self_transition, 1e-6, 1.0 - 1e-6);
    const double to_none = std::clamp(model.no_chord_entry, 1e-6, 1.0 - stay - 1e-6);
    std::vector<double> out(static_cast<std::size_t>(STATES) * STATES);
    auto at = [&out](int from, int to) -> double& {
        return out[static_cast<std::size_t>(from) * STATES + to];
    };
    for (int from = 0; from < CHORD_STATES; ++from) {
        std::array<double, CHORD_STATES> weight{};
        double total = 0.0;
        for (int to = 0; to < CHORD_STATES; ++to) {
            if (to == from)
                continue;
            const int step = (to % 12 - from % 12 + 12) % 12;
            weight[to] = CHORD_CHANGE_COUNTS[from / 12][to / 12][step] + model.change_smoothing;
            total += weight[to];
        }
        for (int to = 0; to < CHORD_STATES; ++to)
            at(from, to) =
                to == from ? std::log(stay) : std::log((1.0 - stay - to_none) * weight[to] / total);
        at(from, NO_CHORD) = std::log(to_none);
    }
    for (int to = 0; to < CHORD_STATES; ++to)
        at(NO_CHORD, to) = std::log((1.0 - stay) / CHORD_STATES);
    at(NO_CHORD, NO_CHORD) = std::log(stay);
    return out;
}

std::vector<int> viterbi(const std::vector<std::array<double, STATES>>& emission,
                         const std::vector<double>& transition)
{
    const std::size_t n = emission.size();
    if (n == 0)
        return {};
    std::vector<std::array<int, STATES>> back(n);
    std::array<double, STATES> score = emission[0];
    for (std::size_t t = 1; t < n; ++t) {
        std::array<double, STATES> next{};
        for (int to = 0; to < STATES; ++to) {
            int best = 0;
            double best_score = -std::numeric_limits<double>::infinity();
            for (int from = 0; from < STATES; ++from) {
                const double v =
                    score[from] + transition[static_cast<std::size_t>(from) * STATES + to];
                if (v > best_score) {
                    best_score = v;
                    best = from;
                }
            }
            next[to] = best_score + emission[t][to];
            back[t][to] = best;
        }
        score = next;
    }
    std::vector<int> path(n);
    path[n - 1] = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    for (std::size_t t = n - 1; t > 0; --t)
        path[t - 1] = back[t][path[t]];
    return path;
}

std::array<float, 12> column_mean(const Chroma& chroma, std::size_t from, std::size_t to)
{
    std::array<float, 12> mean{};
    if (to <= from)
        return mean;
    for (int k = 0; k < 12; ++k) {
        double s = 0.0;
        for (std::size_t f = from; f < to; ++f)
            s += chroma.rows[k][f];
        mean[k] = static_cast<float>(s / static_cast<double>(to - from));
    }
    return mean;
}

// The cosine distance between the summed chroma of the spans before span `i` and
// of the spans from it on.
float change_at(const SpanChroma& chroma, std::size_t i)
{
    std::array<double, 12> before{}, after{};
    for (std::size_t j = 1; j <= CHANGE_SPANS && j <= i; ++j)
        for (int k = 0; k < 12; ++k)
            before[k] += chroma.treble[i - j][k];
    for (std::size_t j = 0; j < CHANGE_SPANS && i + j < chroma.spans(); ++j)
        for (int k = 0; k < 12; ++k)
            after[k] += chroma.treble[i + j][k];
    double d = 0.0, nb = 0.0, na = 0.0;
    for (int k = 0; k < 12; ++k) {
        d += before[k] * after[k];
        nb += before[k] * before[k];
        na += after[k] * after[k];
    }
    return nb > 0.0 && na > 0.0 ? static_cast<float>(1.0 - d / std::sqrt(nb * na)) : 0.0f;
}

std::vector<ChordSegment> merge_spans(const std::vector<double>& bounds,
                                      const std::vector<ChordLabel>& labels)
{
    std::vector<ChordSegment> segments;
    for (std::size_t s = 0; s < labels.size(); ++s) {
        if (!segments.empty() && segments.back().chord == labels[s]) {
            segments.back().end = bounds[s + 1];
            continue;
        }
        segments.push_back({bounds[s], bounds[s + 1], labels[s], chord_name(labels[s])});
    }
    return segments;
}

std::vector<BarChord> bar_chords(const std::vector<ChordSegment>& segments,
                                 const std::vector<double>& starts, double seconds)
{
    std::vector<BarChord> bars;
    for (std::size_t b = 0; b < starts.size(); ++b) {
        const double start = starts[b];
        const double end = b + 1 < starts.size() ? starts[b + 1] : seconds;
        const ChordSegment* longest = nullptr;
        double longest_overlap = 0.0;
        for (const auto& seg : segments) {
            const double overlap = std::min(end, seg.end) - std::max(start, seg.start);
            if (overlap > longest_overlap) {
                longest_overlap = overlap;
                longest = &seg;
            }
        }
        BarChord bar{start, end, {}, "N"};
        if (longest) {
            bar.chord = longest->chord;
            bar.name = longest->name;
        }
        bars.push_back(bar);
    }
    return bars;
}

}  // namespace

std::string chord_name(const ChordLabel& chord)
{
    if (chord.is_none())
        return "N";
    return std::string(theory::KEYS[chord.root]) + info_of(chord.quality).suffix;
}

std::string harte_label(const ChordLabel& chord)
{
    if (chord.is_none())
        return "N";
    return std::string(theory::KEYS[chord.root]) + ":" + info_of(chord.quality).harte;
}

ChordChroma chord_chroma(std::span<const float> samples, int rate)
{
    // One spectrogram from the bass up through the harmony's register, its tuning
    // estimated from all of it, folded twice.
    PitchFrontEndOptions front;
    front.hop = HOP;
    front.lowest_midi = BASS_LOWEST_MIDI;
    front.highest_midi = TREBLE_HIGHEST_MIDI;
    front.whiten = false;
    front.suppress_overtones = false;
    const SemitoneSpectrogram pitches = semitone_spectrogram(samples, rate, front);
    ChromaFold treble{.lowest_midi = TREBLE_LOWEST_MIDI,
                      .highest_midi = TREBLE_HIGHEST_MIDI,
                      .compression = COMPRESSION};
    ChromaFold bass{.lowest_midi = BASS_LOWEST_MIDI,
                    .highest_midi = BASS_HIGHEST_MIDI,
                    .compression = COMPRESSION};
    ChordChroma out;
    out.treble = fold_chroma(pitches, treble);
    out.bass = fold_chroma(pitches, bass);
    out.frames_per_second = pitches.frames_per_second;
    return out;
}

SpanChroma span_chroma(const ChordChroma& chroma, const std::vector<double>& bounds)
{
    SpanChroma out;
    out.bounds = bounds;
    const std::size_t frames = std::min(chroma.treble.frames(), chroma.bass.frames());
    const double fps = chroma.frames_per_second;
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s) {
        auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(bounds[s] * fps)));
        auto last = static_cast<std::size_t>(std::max(0.0, std::ceil(bounds[s + 1] * fps)));
        first = std::min(first, frames);
        last = std::min(last, frames);
        if (last <= first && frames > 0) {
            // A span shorter than a frame takes the frame nearest its middle.
            first = std::min(frames - 1, static_cast<std::size_t>(
                                             std::lround(0.5 * (bounds[s] + bounds[s + 1]) * fps)));
            last = first + 1;
        }
        out.treble.push_back(column_mean(chroma.treble, first, last));
        out.bass.push_back(column_mean(chroma.bass, first, last));
    }
    return out;
}

std::vector<ChordLabel> decode_chords(const SpanChroma& chroma, const ChordModel& model)
{
    const std::vector<int> path = viterbi(emissions(chroma, model), transitions(model));
    std::vector<ChordLabel> labels;
    labels.reserve(path.size());
    for (int state : path)
        labels.push_back(label_of_state(state));
    return labels;
}

SongChords song_chords(const OnsetEnvelope& onsets, double bpm, const ChordChroma& chroma,
                       double seconds, const ChordModel& model)
{
    SongChords song;
    if (!(seconds > 0.0))
        return song;
    for (double t : track_beats(onsets, bpm))
        if (t > 0.0 && t < seconds)
            song.beats.push_back(t);

    // Spans run from one beat to the next; the stretch before the first beat is one more.
    const double beat_period = bpm > 0.0 ? 60.0 / bpm : seconds;
    std::vector<double> bounds{0.0};
    for (double t : song.beats)
        if (t - bounds.back() > 0.25 * beat_period)
            bounds.push_back(t);
    if (seconds - bounds.back() > 0.25 * beat_period || bounds.size() == 1)
        bounds.push_back(seconds);
    else
        bounds.back() = seconds;

    const SpanChroma spans = span_chroma(chroma, bounds);
    song.segments = merge_spans(bounds, decode_chords(spans, model));

    // Bars from the beats that start spans; a pickup shorter than half a beat joins bar one.
    std::vector<float> change;
    std::vector<double> span_starts;
    for (std::size_t s = 1; s < spans.spans(); ++s) {
        change.push_back(change_at(spans, s));
        span_starts.push_back(bounds[s]);
    }
    const BarGrid grid = place_bars(change);
    song.beats_per_bar = grid.beats_per_bar;
    std::vector<double> bar_starts{0.0};
    for (std::size_t d : grid.downbeats)
        if (span_starts[d] - bar_starts.back() > 0.5 * beat_period)
            bar_starts.push_back(span_starts[d]);
    song.bars = bar_chords(song.segments, bar_starts, seconds);
    return song;
}

}  // namespace analysis
