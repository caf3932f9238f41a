/*
 * Turns mono samples into plain chroma, or into a tuning estimate, through the shared pitch front
 * end. The options are checked, then copied into front-end settings with whitening and overtone
 * suppression off. The resulting semitone spectrogram is either folded into twelve rows with the
 * options' compression or read only for its tuning.
 */
#include "core/analysis/chroma.h"

#include "core/analysis/pitch_front_end.h"

#include <stdexcept>

namespace analysis {
namespace {

// The plain spectral chroma: every semitone's energy as it is, nothing removed.
PitchFrontEndOptions plain_front_end(const ChromaOptions& o)
{
    PitchFrontEndOptions p;
    p.fft_size = o.fft_size;
    p.hop = o.hop;
    p.lowest_midi = o.lowest_midi;
    p.highest_midi = o.highest_midi;
    p.estimate_tuning = o.estimate_tuning;
    p.whiten = false;
    p.suppress_overtones = false;
    return p;
}

void check(int rate, const ChromaOptions& o)
{
    if (rate <= 0)
        throw std::invalid_argument("sample rate must be positive");
    if (o.fft_size < 256 || o.hop <= 0 || o.lowest_midi > o.highest_midi)
        throw std::invalid_argument("invalid chroma options");
}

}  // namespace

double estimate_tuning(std::span<const float> samples, int rate, const ChromaOptions& options)
{
    check(rate, options);
    PitchFrontEndOptions p = plain_front_end(options);
    // Forced on whatever the options say, since only the tuning field is read.
    p.estimate_tuning = true;
    return semitone_spectrogram(samples, rate, p).tuning;
}

Chroma compute_chroma(std::span<const float> samples, int rate, const ChromaOptions& options)
{
    check(rate, options);
    ChromaFold fold;
    fold.compression = options.compression;
    return fold_chroma(semitone_spectrogram(samples, rate, plain_front_end(options)), fold);
}

}  // namespace analysis
