/*
 * Renders a stored note through the effect chain and works out how long its echoes last.
 * render_chain cuts the sample to length and runs the filters, then distortion, compressor,
 * tremolo and chorus on the kept part. It then grows the buffer by the tail from
 * effect_tail_seconds, runs delay and reverb, and finishes with kernels::finish. render_note looks
 * a key up in a SampleMap and renders it with the full tail allowance. even_out_level is a
 * separate pass that only ever lowers a note.
 */
#include "core/sound/render.h"

#include "core/sound/butterworth.h"
#include "core/sound/kernels.h"

#include <algorithm>
#include <cmath>

namespace sound {

ChainSettings chain_settings(const PianoParams& p) { return ChainSettings(p); }

// For example, fs 48000 and 250 ms give 12000. 0.01 ms gives 0.48, which is raised to 1, and a NaN
// length fails the test and also gives 1.
size_t note_length_samples(int fs, double length_ms)
{
    const double v = fs * (length_ms / 1000.0);
    if (!(v >= 1.0))
        return 1;
    // The cap keeps a huge or infinite length from overflowing the conversion to size_t.
    if (v >= 1e15)
        return static_cast<size_t>(1e15);
    return static_cast<size_t>(std::trunc(v));
}

namespace {

// -60 dB
constexpr double TAIL_FLOOR = 1e-3;

// Passes of a feedback loop of gain g until it is below the floor.
double passes_to_floor(double g)
{
    // A gain of 0 or less, or NaN, adds no passes. A gain of 1 or more never falls, so it gets a
    // huge count that max_seconds then clips.
    if (!(g > 0.0))
        return 0.0;
    if (g >= 1.0)
        return 1e9;
    // For example, g = 0.5 gives ceil(ln 1e-3 / ln 0.5) = ceil(9.97) = 10 passes.
    return std::ceil(std::log(TAIL_FLOOR) / std::log(g));
}

}  // namespace

double effect_tail_seconds(const ChainSettings& s, int fs, double max_seconds)
{
    if (!(max_seconds > 0.0) || fs <= 0)
        return 0.0;
    double tail = 0.0;
    // Each pass lasts one delay time: the delay in whole samples, at least 1, turned back into
    // seconds. The tail is the passes times that time.
    if (s.on(Param::delay_on) && s.real(Param::delay_mix) != 0.0) {
        const double fb = std::clamp(s.real(Param::delay_feedback), 0.0, MAX_DELAY_FEEDBACK);
        const double d =
            std::max(1.0, std::trunc(delay_seconds(s.text(Param::delay_tempo)) * fs)) / fs;
        tail += passes_to_floor(fb) * d;
    }
    if (s.on(Param::reverb_on) && s.real(Param::reverb_mix) != 0.0) {
        // The comb times count only by the slowest one, while the allpass times are summed onto
        // it.
        double combs = 0.0;
        for (const ReverbStage& comb : REVERB_COMB_STAGES)
            combs = std::max(combs, passes_to_floor(comb.gain) *
                                        kernels::delay_samples(comb.delay_ms, fs));
        double allpasses = 0.0;
        for (const ReverbStage& ap : REVERB_ALLPASS_STAGES)
            allpasses += passes_to_floor(ap.gain) * kernels::delay_samples(ap.delay_ms, fs);
        tail += (combs + allpasses) / fs;
    }
    // The chorus depth, in ms, lengthens the tail only when the delay or reverb already gave one.
    if (s.on(Param::chorus_on) && tail > 0.0)
        tail += std::max(0.0, s.real(Param::chorus_depth)) / 1000.0;
    return std::min(tail, max_seconds);
}

namespace {

void add_filter(std::vector<Biquad>& sections, long long cut, int fs, FilterKind kind)
{
    // A filter is designed only for a positive cut below Nyquist. For example, fs 44100 with a cut
    // of 22050 adds nothing. Both filters' sections go into one list and run in one pass.
    if (cut > 0 && static_cast<double>(cut) < fs / 2.0) {
        const auto design = ButterworthDesign(4, static_cast<double>(cut), fs, kind);
        sections.insert(sections.end(), design.sections().begin(), design.sections().end());
    }
}

}  // namespace

Buffer render_chain(std::span<const float> sample, int fs, const PianoParams& chain_params,
                    std::optional<double> length_ms, double master_gain, double dither_amp,
                    double max_tail_seconds)
{
    // A length that is not a number cuts nothing.
    const bool cut = length_ms.has_value() && !std::isnan(*length_ms);
    const double length = cut ? *length_ms : 0.0;
    const ChainSettings s = chain_settings(chain_params);
    // keep is the cut length in samples, never more than the sample has. With no cut, the whole
    // sample is kept.
    const size_t keep =
        cut ? std::min(sample.size(), note_length_samples(fs, length)) : sample.size();
    Buffer x(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(keep));
    // An empty result returns before any stage runs or any tail is added.
    if (x.empty())
        return x;

    std::vector<Biquad> sections;
    add_filter(sections, s.whole(Param::hp_cut), fs, FilterKind::High);
    add_filter(sections, s.whole(Param::lp_cut), fs, FilterKind::Low);
    if (!sections.empty())
        run_sections(x, sections);
    if (s.on(Param::dist_on))
        kernels::soft_clip(x, s.real(Param::dist_drive));
    if (s.on(Param::comp_on))
        kernels::compressor(x, static_cast<double>(s.whole(Param::comp_thr)),
                            s.real(Param::comp_ratio),
                            static_cast<double>(s.whole(Param::comp_makeup)),
                            static_cast<double>(s.whole(Param::comp_release)), fs);
    if (s.on(Param::trem_on))
        kernels::tremolo(x, fs, s.real(Param::trem_rate), s.real(Param::trem_depth));
    if (s.on(Param::chorus_on))
        kernels::chorus(x, fs, s.real(Param::chorus_depth), s.real(Param::chorus_rate),
                        s.real(Param::chorus_mix));

    // The fade in is 3 ms. The fade out is a fifth of the length, truncated to whole ms and held
    // between 3 and 20 ms. For example, 60 ms gives 12 ms, 500 ms gives 20 ms, and a negative
    // length gives 3 ms.
    const auto fade_to_length = [&] {
        const double scaled = std::clamp(length * 0.2, 0.0, 1e9);
        const double out_ms = std::min(20.0, std::max(3.0, std::trunc(scaled)));
        kernels::apply_fade(x, fs, 3.0, out_ms);
    };
    // The allowance is the smaller of max_tail_seconds and MAX_TAIL_SECONDS, so render_chain's
    // default of 0 adds no tail.
    const auto tail = static_cast<size_t>(
        std::trunc(effect_tail_seconds(s, fs, std::min(max_tail_seconds, MAX_TAIL_SECONDS)) * fs));
    if (tail > 0) {
        // The gate shapes the played note; its echoes and reverb ring on after it.
        if (cut)
            fade_to_length();
        // The zeros are added after the fade, so the fade ends at the note rather than at the end
        // of the buffer, and the delay and reverb fill them.
        x.resize(x.size() + tail, 0.0f);
    }
    if (s.on(Param::delay_on))
        kernels::make_delay(x, fs, s.text(Param::delay_tempo), s.real(Param::delay_feedback),
                            s.real(Param::delay_mix));
    if (s.on(Param::reverb_on))
        kernels::schroeder_reverb(x, fs, s.real(Param::reverb_mix));
    // Without a tail the fade comes after delay and reverb, so whatever they put inside the note
    // is faded too.
    if (cut && tail == 0)
        fade_to_length();
    kernels::finish(x, 1.2, master_gain, dither_amp);
    return x;
}

std::optional<Buffer> render_note(const SampleMap& samples, const std::string& key_name, int fs,
                                  const PianoParams& chain_params, std::optional<double> length_ms,
                                  double master_gain, double dither_amp)
{
    const auto it = samples.find(key_name);
    if (it == samples.end())
        return std::nullopt;
    return render_chain(it->second, fs, chain_params, length_ms, master_gain, dither_amp,
                        MAX_TAIL_SECONDS);
}

void even_out_level(Buffer& note, int fs, double master_gain)
{
    // Only the first second (fs samples, at least one) is measured, but the gain found is applied
    // to the whole note.
    const std::size_t n = std::min(note.size(), static_cast<std::size_t>(std::max(fs, 1)));
    if (n == 0 || !(master_gain > 0.0))
        return;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double>(note[i]) * note[i];
    const double rms = std::sqrt(sum / static_cast<double>(n));
    // For example, master_gain 1 and 15 dB give a target of 10^-0.75 ≈ 0.178, so a note with RMS
    // 0.356 is scaled by 0.5.
    const double target = master_gain * std::pow(10.0, -EVEN_LEVEL_BELOW_PEAK_DB / 20.0);
    // A note at or below the target, or one whose RMS is NaN, is left as it is.
    if (!(rms > target))
        return;
    const auto gain = static_cast<float>(target / rms);
    for (float& x : note)
        x *= gain;
}

}  // namespace sound
