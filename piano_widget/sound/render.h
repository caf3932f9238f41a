#pragma once

#include "piano_widget/sound/effects.h"
#include "piano_widget/sound/piano_params.h"

#include <map>
#include <optional>
#include <span>
#include <string>

namespace sound {

// The effect settings of one note, read from PianoParams with the chain's conversions
// (truncation for the whole-number settings, defaults for missing keys).
struct ChainSettings {
    long long hp_cut = 0;
    long long lp_cut = 0;
    bool dist_on = false;
    double dist_drive = 1.0;
    bool comp_on = false;
    long long comp_thr = -18;
    double comp_ratio = 4.0;  // already at least 1.0
    long long comp_makeup = 3;
    long long comp_attack = 5;
    long long comp_release = 50;
    bool trem_on = false;
    double trem_rate = 5.0;
    double trem_depth = 0.5;
    bool chorus_on = false;
    double chorus_depth = 8.0;
    double chorus_rate = 0.25;
    double chorus_mix = 0.3;
    bool delay_on = false;
    std::string delay_tempo = "1/4";
    double delay_feedback = 0.5;
    double delay_mix = 0.25;
    bool reverb_on = false;
    double reverb_mix = 0.2;
};

ChainSettings chain_settings(const PianoParams& chain_params);

// Number of samples a note of length_ms keeps: max(1, trunc(fs * length_ms / 1000)).
size_t note_length_samples(int fs, double length_ms);

// Renders one note from its stored sample: filters, effects, the optional cut to length_ms
// with short fades, saturation, normalisation to master_gain, DC removal and dither. Only the
// samples that survive the cut go through the chain; every stage is causal, so the note is
// the same except where the delay's stop rule, seeing only the kept samples, drops an echo
// sooner: that echo and all later ones together stay below 1e-5 fb / (1 - fb) where they
// would have been added.
Buffer render_chain(std::span<const float> sample, int fs, const PianoParams& chain_params,
                    std::optional<double> length_ms, double master_gain,
                    double dither_amp = DEFAULT_DITHER_AMP);

// NoteName -> the instrument's sample for it.
using SampleMap = std::map<std::string, Buffer>;

// Nothing when no sample is stored under key_name.
std::optional<Buffer> render_note(const SampleMap& samples, const std::string& key_name, int fs,
                                  const PianoParams& chain_params,
                                  std::optional<double> length_ms, double master_gain,
                                  double dither_amp = DEFAULT_DITHER_AMP);

}  // namespace sound
