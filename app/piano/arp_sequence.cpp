/*
 * Helpers that turn held note names into an ordered arpeggio, spread it over octaves, and time
 * each step from tempo, subdivision, gate and swing. Timing comes in two forms. Millisecond
 * doubles serve timer-driven playing through arp_step and ArpSchedule. Exact fractions serve
 * sample-frame scheduling through arp_step_fraction and ArpFrameSchedule, which carries the part
 * of a frame left over so that steps do not drift. Unknown subdivisions count as eighths in both
 * forms.
 */
#include "app/piano/arp_sequence.h"

#include "core/music/pitch.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <utility>

namespace piano {

namespace {

// Names that parse_pitch rejects get this sort key instead of stopping the sort.
constexpr int UNREADABLE_NAME_MIDI = 60;

int sort_midi(const std::string& name)
{
    try {
        return theory::parse_pitch(name).midi();
    } catch (const std::exception&) {
        return UNREADABLE_NAME_MIDI;
    }
}

std::vector<std::string> sorted_up(const std::vector<std::string>& names)
{
    std::vector<std::pair<int, std::string>> keyed;
    keyed.reserve(names.size());
    for (const std::string& n : names)
        keyed.emplace_back(sort_midi(n), n);
    // stable_sort keeps names with equal keys, such as unreadable ones, in their input order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed)
        out.push_back(std::move(k.second));
    return out;
}

std::vector<std::string> sorted_down(const std::vector<std::string>& names)
{
    std::vector<std::pair<int, std::string>> keyed;
    keyed.reserve(names.size());
    for (const std::string& n : names)
        keyed.emplace_back(sort_midi(n), n);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed)
        out.push_back(std::move(k.second));
    return out;
}

}  // namespace

double subdivision_quarters(const std::string& subdiv)
{
    if (subdiv == "1/4")
        return 1.0;
    if (subdiv == "1/8")
        return 0.5;
    if (subdiv == "1/8T")
        return 1.0 / 3.0;
    if (subdiv == "1/16")
        return 0.25;
    if (subdiv == "1/32")
        return 0.125;
    return 0.5;
}

double arp_step_ms(int bpm, const std::string& subdiv)
{
    // Example: 120 bpm at "1/16" gives 60000 / 120 × 0.25 = 125 ms. A bpm of zero or less counts
    // as 1.
    return 60000.0 / std::max(1, bpm) * subdivision_quarters(subdiv);
}

int truncate_ms(double ms) { return static_cast<int>(std::trunc(ms)); }

std::vector<std::string> expand_arp_octaves(const std::vector<std::string>& fitted, int octaves,
                                            const std::function<bool(const std::string&)>& is_key)
{
    std::vector<std::string> out;
    // Zero or negative octave counts still give one pass.
    const int count = std::max(1, octaves);
    for (int k = 0; k < count; ++k) {
        for (const std::string& name : fitted) {
            std::string raised = name;
            // Pass k raises each note by k octaves, and a name without an octave is taken as
            // octave 4. Unparsable names are dropped only in raised passes, and is_key filters
            // every pass.
            if (k > 0) {
                try {
                    theory::Pitch p = theory::parse_pitch(name);
                    p.set_octave(p.octave.value_or(4) + k);
                    raised = p.name_with_octave();
                } catch (const std::exception&) {
                    continue;
                }
            }
            if (is_key(raised))
                out.push_back(std::move(raised));
        }
    }
    return out;
}

std::vector<std::string> order_arp_sequence(std::vector<std::string> names,
                                            const std::string& pattern, std::mt19937& rng)
{
    if (pattern == "Up")
        return sorted_up(names);
    if (pattern == "Down")
        return sorted_down(names);
    if (pattern == "UpDown") {
        std::vector<std::string> up = sorted_up(names);
        if (up.size() > 1) {
            const std::size_t n = up.size();
            up.reserve(2 * n - 2);
            // Adds the inner notes downward without the ends: C E G becomes C E G E, so looping
            // back to C plays no note twice. With two notes i starts at 0, the loop never runs,
            // and the result is just the two notes.
            for (std::size_t i = n - 2; i >= 1; --i)
                up.push_back(up[i]);
        }
        return up;
    }
    if (pattern == "Random") {
        std::shuffle(names.begin(), names.end(), rng);
        return names;
    }
    // Unknown patterns keep the input order.
    return names;
}

ArpStep arp_step(const std::vector<std::string>& seq, long long index, const ArpStepSettings& s)
{
    ArpStep step;
    const auto n = static_cast<long long>(seq.size());
    // seq must be non-empty. The double modulo maps negative indices into range: -1 with 3 notes
    // gives ((-1 % 3) + 3) % 3 = 2.
    step.name = seq[static_cast<std::size_t>(((index % n) + n) % n)];
    const long long gate = std::clamp<long long>(s.gate, 5, 100);
    // Example: a 125 ms step with gate 50 gives a length of 62.5 ms. Gate is clamped to 5–100, and
    // the length never drops below 10 ms.
    step.length_ms = std::max(10.0, s.step_ms * static_cast<double>(gate) / 100.0);
    const long long swing = std::clamp<long long>(s.swing, 0, 75);
    // Only odd steps are delayed. Swing 50 on a 125 ms step adds 0.5 × 125 × 0.5 = 31.25 ms, so
    // that step's gap becomes 156.25 and its interval 156.
    const double delay =
        index % 2 != 0 ? static_cast<double>(swing) / 100.0 * s.step_ms * 0.5 : 0.0;
    step.highlight_ms = truncate_ms(std::min(240.0, step.length_ms));
    step.gap_ms = s.step_ms + delay;
    step.interval_ms = std::max(1, truncate_ms(step.gap_ms));
    return step;
}

double arp_export_note_quarters(double step_quarters, long long gate)
{
    return step_quarters * static_cast<double>(std::clamp<long long>(gate, 5, 100)) / 100.0;
}

double ArpSchedule::advance(double now_ms, double gap_ms)
{
    next_deadline_ += gap_ms;
    // A caller that has fallen behind restarts from now instead of firing a burst of late steps.
    // Example: deadline 1000, gap 125 and now 1300 give 1125, which is behind, so the result is
    // 1425.
    if (next_deadline_ < now_ms)
        next_deadline_ = now_ms + gap_ms;
    return next_deadline_;
}

int ArpSchedule::wait_ms(double now_ms, double deadline_ms)
{
    return std::max(0, truncate_ms(deadline_ms - now_ms));
}

StepFraction arp_step_fraction(int bpm, const std::string& subdiv)
{
    // Quarters per step as num / den, matching subdivision_quarters.
    std::int64_t num = 1;
    std::int64_t den = 2;
    if (subdiv == "1/4")
        den = 1;
    else if (subdiv == "1/8T")
        den = 3;
    else if (subdiv == "1/16")
        den = 4;
    else if (subdiv == "1/32")
        den = 8;
    // Example: 120 bpm at "1/8T" gives 60000 / 360, and dividing by the gcd of 120 leaves 500/3
    // ms. That matches 60000 / 120 × 1/3.
    StepFraction f{60000 * num, std::max(1, bpm) * den};
    const std::int64_t g = std::gcd(f.ms_num, f.ms_den);
    return {f.ms_num / g, f.ms_den / g};
}

StepFraction step_fraction_of_ms(double step_ms)
{
    // Rounded to whole microseconds, with 1 as the least: 62.5 ms becomes 62500/1000, and dividing
    // by the gcd of 500 leaves 125/2.
    const auto micros = std::max<std::int64_t>(1, std::llround(step_ms * 1000.0));
    const std::int64_t g = std::gcd(micros, std::int64_t{1000});
    return {micros / g, 1000 / g};
}

namespace {

// The swing delay is swing / 100 × half a step: the gap is step × (200 + swing) / 200.
constexpr std::int64_t SWING_SCALE = 200;
constexpr std::int64_t MS_PER_S = 1000;

}  // namespace

// Units per frame. A position is a whole frame plus rem of these units. A gap of rate × ms_num ×
// (200 + swing) units is therefore rate × step_ms / 1000 × (200 + swing) / 200 frames. For
// example, 48000 Hz and 125 ms with no swing give exactly 6000 frames.
std::int64_t ArpFrameSchedule::denominator() const { return step_.ms_den * MS_PER_S * SWING_SCALE; }

std::int64_t ArpFrameSchedule::gap_units(long long index, long long swing_percent) const
{
    const long long swing = index % 2 != 0 ? std::clamp<long long>(swing_percent, 0, 75) : 0;
    return static_cast<std::int64_t>(rate_) * step_.ms_num * (SWING_SCALE + swing);
}

ArpFrameSchedule::Position ArpFrameSchedule::plus(Position at, std::int64_t units) const
{
    const std::int64_t den = denominator();
    const std::int64_t total = at.rem + units;
    at.frame += total / den;
    // The remainder carries parts of a frame forward. At 44100 Hz with 125/2 ms steps (2756.25
    // frames each), the steps land on 2756, 5512, 8268 and 11025.
    at.rem = total % den;
    return at;
}

void ArpFrameSchedule::start(std::int64_t start_frame, int sample_rate, StepFraction step)
{
    rate_ = std::max(1, sample_rate);
    step_ = step;
    last_ = {start_frame, 0};
    // Until the first advance, the gap is unswung. The first step therefore falls one full step
    // after start_frame.
    started_ = false;
    last_index_ = 0;
    last_swing_ = 0;
}

void ArpFrameSchedule::set_step(StepFraction step)
{
    const std::int64_t old_den = denominator();
    step_ = step;
    // The remainder is under one frame: scaled to the new denominator it stays under one frame.
    last_.rem = last_.rem * denominator() / old_den;
}

void ArpFrameSchedule::set_rate(int sample_rate) { rate_ = std::max(1, sample_rate); }

std::int64_t ArpFrameSchedule::next_frame() const
{
    // The gap uses the previous step's index and swing, so an odd step's delay falls after it, as
    // in arp_step. The value matches the frame that advance moves to.
    const std::int64_t units = started_ ? gap_units(last_index_, last_swing_) : gap_units(0, 0);
    return plus(last_, units).frame;
}

void ArpFrameSchedule::advance(long long index, long long swing_percent)
{
    const std::int64_t units = started_ ? gap_units(last_index_, last_swing_) : gap_units(0, 0);
    last_ = plus(last_, units);
    started_ = true;
    last_index_ = index;
    last_swing_ = swing_percent;
}

}  // namespace piano
