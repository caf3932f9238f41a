#pragma once

#include "theory/analysis/chords.h"
#include "theory/analysis/key.h"
#include "theory/analysis/tempo.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace analysis {

struct FileAnalysis {
    double tempo = 0.0;       // beats per minute, unrounded
    std::string_view key;     // a name of KEYS
    std::string_view mode;    // "Major" or "Minor"
    double seconds = 0.0;     // length of the audio analysed (at most the first 90 s)
    std::size_t nonfinite_samples = 0;  // NaN or infinite samples, analysed as silence
    SongChords chords;        // empty unless asked for
};

struct AnalysisParts {
    bool chords = false;  // beats, bars and chords too, from the same decoded audio
};

// The tempo as it is shown: the nearest whole number, a half going to the even
// neighbour (119.5 and 120.5 both give 120).
long displayed_tempo(double bpm);

// Decodes the first 90 seconds of a recording and estimates its tempo and key,
// and with parts.chords its chords bar by bar.
// Throws DecodeError, NoPitchedContentError or another AnalysisError.
FileAnalysis analyze_file(const std::string& path, const AnalysisParts& parts = {});

}  // namespace analysis
