#pragma once

#include <stdexcept>

namespace theory {

// Base of every failure the music-theory and MIDI-file facility reports.
class TheoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PitchParseError : public TheoryError {
public:
    using TheoryError::TheoryError;
};

class ChordParseError : public TheoryError {
public:
    using TheoryError::TheoryError;
};

class MidiFileError : public TheoryError {
public:
    using TheoryError::TheoryError;
};

}  // namespace theory
