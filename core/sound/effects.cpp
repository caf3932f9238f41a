/*
 * Turns the in-place kernel routines into copying effects: each one copies the input span into a
 * new Buffer, runs the matching kernel routine on that copy and returns it, so the caller's
 * samples are never changed. comb and allpass work differently: they size an empty output, convert
 * milliseconds to whole samples, and the kernel writes the output from the input. butter_filter
 * and to_mono do their own work here.
 */
#include "core/sound/effects.h"

#include "core/sound/butterworth.h"
#include "core/sound/kernels.h"

#include <cmath>

namespace sound {

namespace {
Buffer copy_of(std::span<const float> x) { return Buffer(x.begin(), x.end()); }
}  // namespace

// Decibels to linear amplitude as 10^(db/20): -6 dB gives about 0.501, +20 dB gives 10.
double db_to_lin(double db) { return std::pow(10.0, db / 20.0); }

Buffer soft_clip(std::span<const float> x, double drive)
{
    Buffer y = copy_of(x);
    kernels::soft_clip(y, drive);
    return y;
}

Buffer butter_filter(std::span<const float> x, int fs, double cutoff_hz, const std::string& kind,
                     int order)
{
    Buffer y = copy_of(x);
    // The negated comparison also sends a NaN cutoff to the early return. At fs 44100, a cutoff of
    // 22050 is not below half the rate, so the copy comes back unfiltered.
    if (!(cutoff_hz > 0.0) || cutoff_hz >= fs / 2.0 || order < 1)
        return y;
    run_sections(y,
                 ButterworthDesign(order, cutoff_hz, fs, filter_kind_from_text(kind)).sections());
    return y;
}

Buffer compressor(std::span<const float> x, double threshold_db, double ratio, double makeup_db,
                  double /*attack_ms: the envelope jumps to every new peak regardless*/,
                  double release_ms, int fs)
{
    Buffer y = copy_of(x);
    kernels::compressor(y, threshold_db, ratio, makeup_db, release_ms, fs);
    return y;
}

double delay_seconds(const std::string& tempo_label)
{
    // Each label halves the spacing of the one before it: "1/2" gives 1.0 s and "1/16" gives 0.125
    // s.
    if (tempo_label == "1/2")
        return 1.0;
    if (tempo_label == "1/4")
        return 0.5;
    if (tempo_label == "1/8")
        return 0.25;
    if (tempo_label == "1/16")
        return 0.125;
    if (tempo_label == "1/8T")
        return 0.1667;
    return 0.5;
}

Buffer make_delay(std::span<const float> x, int fs, const std::string& tempo_label, double feedback,
                  double mix)
{
    Buffer y = copy_of(x);
    kernels::make_delay(y, fs, tempo_label, feedback, mix);
    return y;
}

Buffer comb(std::span<const float> signal, int fs, double delay_ms, double feedback)
{
    // y starts zeroed and must be the same size as signal, because the kernel first copies signal
    // into it and then runs the recursion. delay_samples truncates: 29.7 ms at 44100 Hz is
    // 1309.77, which becomes 1309 samples, and never less than 1.
    Buffer y(signal.size());
    kernels::comb(signal, y, kernels::delay_samples(delay_ms, fs), feedback);
    return y;
}

Buffer allpass(std::span<const float> signal, int fs, double delay_ms, double g)
{
    // The kernel writes every output sample itself; the first d outputs are just -g times the
    // input.
    Buffer y(signal.size());
    kernels::allpass(signal, y, kernels::delay_samples(delay_ms, fs), g);
    return y;
}

Buffer schroeder_reverb(std::span<const float> x, int fs, double mix)
{
    Buffer y = copy_of(x);
    kernels::schroeder_reverb(y, fs, mix);
    return y;
}

Buffer chorus(std::span<const float> x, int fs, double depth_ms, double rate_hz, double mix)
{
    Buffer y = copy_of(x);
    kernels::chorus(y, fs, depth_ms, rate_hz, mix);
    return y;
}

Buffer tremolo(std::span<const float> x, int fs, double rate_hz, double depth)
{
    Buffer y = copy_of(x);
    kernels::tremolo(y, fs, rate_hz, depth);
    return y;
}

Buffer normalize(std::span<const float> x, double peak)
{
    Buffer y = copy_of(x);
    kernels::normalize(y, peak);
    return y;
}

Buffer apply_fade(std::span<const float> x, int fs, double in_ms, double out_ms)
{
    Buffer y = copy_of(x);
    kernels::apply_fade(y, fs, in_ms, out_ms);
    return y;
}

Buffer kill_dc_and_dither(std::span<const float> x, double dither_amp)
{
    Buffer y = copy_of(x);
    kernels::kill_dc_and_dither(y, dither_amp);
    return y;
}

Buffer to_mono(std::span<const float> interleaved, int channels)
{
    // A channel count of zero or less takes this path too, which avoids dividing by zero.
    if (channels <= 1)
        return copy_of(interleaved);
    const size_t c = static_cast<size_t>(channels);
    const size_t frames = interleaved.size() / c;
    Buffer y(frames);
    for (size_t f = 0; f < frames; ++f) {
        // The sum is accumulated in double before dividing. A stereo frame (0.5, -0.25) gives
        // 0.125.
        double sum = 0.0;
        for (size_t k = 0; k < c; ++k)
            sum += interleaved[f * c + k];
        y[f] = static_cast<float>(sum / static_cast<double>(c));
    }
    return y;
}

}  // namespace sound
