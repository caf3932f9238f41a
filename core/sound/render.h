#pragma once

#include "core/sound/effect_params.h"
#include "core/sound/effects.h"
#include "core/sound/piano_params.h"

#include <map>
#include <optional>
#include <span>
#include <string>

namespace sound {

// The effect settings of one note, read once from the table with the chain's conversions.
ChainSettings chain_settings(const PianoParams& chain_params);

// Number of samples a note of length_ms keeps: max(1, trunc(fs * length_ms / 1000)).
size_t note_length_samples(int fs, double length_ms);

// The longest tail a note is given: a delay fed back at 0.85 would otherwise ring on for
// half a minute.
inline constexpr double MAX_TAIL_SECONDS = 12.0;

// How long the delay and reverb of these settings ring on after the dry sound stops: until
// every echo, and the slowest reverb comb, has fallen below -60 dB of what went in; at most
// max_seconds. Zero when neither effect is on or they add nothing (mix or feedback 0).
double effect_tail_seconds(const ChainSettings& s, int fs, double max_seconds = MAX_TAIL_SECONDS);

// Renders one note from its stored sample: filters, effects, the optional cut to length_ms
// with short fades, saturation, normalisation to master_gain, DC removal and dither. Only the
// samples that survive the cut go through the chain; every stage is causal, so the note is
// the same except where the delay's stop rule, seeing only the kept samples, drops an echo
// sooner: that echo and all later ones together stay below 1e-5 fb / (1 - fb) where they
// would have been added.
//
// With a tail of up to max_tail_seconds, the delay and reverb ring out past the end of the
// sound (see effect_tail_seconds): the buffer grows by the tail, and a note cut to a length
// is faded before the delay and reverb, so its echoes sound after it. With 0 the note keeps
// its length and its tails stop where the sample ends.
Buffer render_chain(std::span<const float> sample, int fs, const PianoParams& chain_params,
                    std::optional<double> length_ms, double master_gain,
                    double dither_amp = DEFAULT_DITHER_AMP, double max_tail_seconds = 0.0);

// NoteName -> the instrument's sample for it.
using SampleMap = std::map<std::string, Buffer>;

// Nothing when no sample is stored under key_name. The note's delay and reverb ring out.
std::optional<Buffer> render_note(const SampleMap& samples, const std::string& key_name, int fs,
                                  const PianoParams& chain_params, std::optional<double> length_ms,
                                  double master_gain, double dither_amp = DEFAULT_DITHER_AMP);

// The loudness a note is brought down to by even_out_level: its RMS over the first second at
// this many dB below the chain's peak (master_gain). A piano note sits near it as it comes out
// of the chain.
inline constexpr double EVEN_LEVEL_BELOW_PEAK_DB = 15.0;

// The chain normalises every note's peak, so a note that fills its peak (an organ, a square
// lead) comes out up to 15 dB louder than a plucked one. Instruments drawn from a
// general-purpose soundfont use this after the chain: a note louder than the common level
// comes down to it; a quieter one is left alone, as raising it would pass the chain's peak.
void even_out_level(Buffer& note, int fs, double master_gain);

}  // namespace sound
