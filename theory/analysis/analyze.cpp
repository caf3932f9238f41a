#include "theory/analysis/analyze.h"

#include "theory/analysis/audio_decoder.h"
#include "theory/analysis/chroma.h"

namespace analysis {

FileAnalysis analyze_file(const std::string& path)
{
    const MonoAudio audio = load_audio_mono(path, ANALYSIS_RATE, DEFAULT_MAX_SECONDS);
    FileAnalysis result;
    result.seconds = static_cast<double>(audio.samples.size()) / audio.rate;
    result.tempo = estimate_tempo(audio.samples, audio.rate).front();
    const KeyEstimate key = estimate_key(sum_chroma(compute_chroma(audio.samples, audio.rate)));
    result.key = key.key;
    result.mode = key.mode;
    return result;
}

}  // namespace analysis
