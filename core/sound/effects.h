#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sound {

// A mono sequence of 32-bit float samples at the engine's rate.
using Buffer = std::vector<float>;

inline constexpr double DEFAULT_DITHER_AMP = 1e-06;

// The delay's feedback is held at or below this, whatever the setting.
inline constexpr double MAX_DELAY_FEEDBACK = 0.85;

// One feedback stage of the reverb: its delay and its loop gain.
struct ReverbStage {
    double delay_ms;
    double gain;
};
// Four combs in parallel, averaged, then two allpasses in series.
inline constexpr ReverbStage REVERB_COMB_STAGES[] = {
    {29.7, 0.773}, {37.1, 0.802}, {41.1, 0.753}, {43.7, 0.733}};
inline constexpr ReverbStage REVERB_ALLPASS_STAGES[] = {{5.0, 0.7}, {1.7, 0.7}};

double db_to_lin(double db);

Buffer soft_clip(std::span<const float> x, double drive = 1.0);

// kind "low" or "high". x comes back unchanged when cutoff_hz <= 0 or >= fs / 2.
Buffer butter_filter(std::span<const float> x, int fs, double cutoff_hz,
                     const std::string& kind = "low", int order = 4);

Buffer compressor(std::span<const float> x, double threshold_db = -18.0, double ratio = 4.0,
                  double makeup_db = 3.0, double attack_ms = 5.0, double release_ms = 50.0,
                  int fs = 44100);

// The echo spacing for a delay label, in seconds; 0.5 for any label outside the table.
double delay_seconds(const std::string& tempo_label);

Buffer make_delay(std::span<const float> x, int fs, const std::string& tempo_label = "1/4",
                  double feedback = 0.5, double mix = 0.25);

Buffer comb(std::span<const float> signal, int fs, double delay_ms, double feedback);
Buffer allpass(std::span<const float> signal, int fs, double delay_ms, double g);
Buffer schroeder_reverb(std::span<const float> x, int fs, double mix = 0.2);

Buffer chorus(std::span<const float> x, int fs, double depth_ms = 8.0, double rate_hz = 0.25,
              double mix = 0.3);

Buffer tremolo(std::span<const float> x, int fs, double rate_hz = 5.0, double depth = 0.5);

Buffer normalize(std::span<const float> x, double peak = 0.95);

// Converts the rate by polyphase FIR resampling; returns the buffer and target_fs.
std::pair<Buffer, int> resample_if_needed(std::span<const float> wav, int src_fs,
                                          int target_fs = 44100);

Buffer apply_fade(std::span<const float> x, int fs, double in_ms = 5.0, double out_ms = 20.0);

// Removes the mean, then adds independent uniform noise in [-dither_amp, dither_amp] from a
// process-wide, unseeded source.
Buffer kill_dc_and_dither(std::span<const float> x, double dither_amp = DEFAULT_DITHER_AMP);

// Interleaved frames of `channels` channels to one channel, each frame the mean of its
// channels. A trailing partial frame is dropped.
Buffer to_mono(std::span<const float> interleaved, int channels);

}  // namespace sound
