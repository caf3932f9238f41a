#pragma once

#include <stdexcept>

namespace analysis {

// Base of every failure the audio-analysis facility reports.
class AnalysisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file could not be opened, holds no audio stream, or yields no decodable audio.
class DecodeError : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

// The decoding was stopped from outside (Ctrl-C) before it ended.
class DecodeStopped : public DecodeError {
public:
    using DecodeError::DecodeError;
};

// The recording holds nothing a key could be read from (silence, a flat chroma).
class NoPitchedContentError : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

}  // namespace analysis
