#pragma once

#include "core/analysis/beats.h"
#include "core/analysis/chroma.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace analysis {

enum class ChordQuality { Major, Minor, Dominant7, Major7, Minor7, Diminished };

// A recognised chord: a root pitch class (0 = C) and a quality, or no chord.
struct ChordLabel {
    int root = -1;  // −1: no chord
    ChordQuality quality = ChordQuality::Major;

    bool is_none() const { return root < 0; }
    bool operator==(const ChordLabel&) const = default;
};

// The program's own chord names ("C", "Am", "G7", "Cmaj7", "Am7", "Bdim"), "N" for no chord.
std::string chord_name(const ChordLabel& chord);
// Harte syntax as chord-scoring tools read it ("C:maj", "A:min", "G:7", "C:maj7",
// "A:min7", "B:dim", "N").
std::string harte_label(const ChordLabel& chord);

// Pitch content for chord recognition: one column per analysis frame.
struct ChordChroma {
    Chroma treble;  // the harmony's register
    Chroma bass;    // the bass register, where the root usually sits
    double frames_per_second = 0.0;
};

// The pitch front end for chords, from the same decoded samples as the key.
ChordChroma chord_chroma(std::span<const float> samples, int rate);

// Chroma averaged over time spans (between consecutive `bounds`, in seconds).
struct SpanChroma {
    std::vector<double> bounds;  // spans + 1 ascending times
    std::vector<std::array<float, 12>> treble;
    std::vector<std::array<float, 12>> bass;

    std::size_t spans() const { return treble.size(); }
};

SpanChroma span_chroma(const ChordChroma& chroma, const std::vector<double>& bounds);

// Set on real recorded songs with hand-aligned labels (bench/analysis/fit_chords.py,
// cross-validated over the songs), and kept where the synthetic sets agree.
struct ChordModel {
    double self_transition = 0.9;  // the chance that a span keeps the chord of the one before
    double no_chord_entry = 0.02;  // the chance that a chord gives way to no chord
    // Added to the count of every change between two chords (core/analysis/chord_changes.h),
    // so that a change the songs never made stays possible.
    double change_smoothing = 1.0;
    double sharpness = 30.0;  // how decisively a better template fit wins
    // Chord templates hold each note's first harmonics, each this much weaker than
    // the one below: a C major triad's third harmonics (G, B, D) are a G major
    // triad, which would otherwise pull the root a fifth up.
    int template_harmonics = 5;
    double harmonic_decay = 0.6;
    // How much a root standing out of the bass register counts: 1 for the bass's
    // strongest pitch class, falling to 0 at `bass_floor` times the register's mean.
    double bass_weight = 0.1;
    double bass_floor = 0.5;
    double seventh_penalty = 0.06;  // a seventh or diminished chord must fit this much better
    // A seventh is named only when its note is at least this strong next to the
    // weakest note of the triad: overtones and passing notes do not make one.
    double seventh_evidence = 0.8;
    // No chord unless a chord scores (template fit and bass) this much better than
    // the average major or minor triad does: noise and drums fit every chord
    // about alike, while a distorted or dense chord, however much else sounds
    // with it, still fits its own clearly better than the others.
    double no_chord_margin = 0.12;
    double quiet_fraction = 0.05;  // spans this much quieter than the typical one are no chord
};

// One label per span: the most probable chord sequence of a hidden Markov model
// (24 triads, the 48 sevenths and diminished triads, and no chord) decoded with
// Viterbi, its chord changes weighted as recorded songs make them.
std::vector<ChordLabel> decode_chords(const SpanChroma& chroma, const ChordModel& model = {});

struct ChordSegment {
    double start = 0.0;  // seconds
    double end = 0.0;
    ChordLabel chord;
    std::string name;  // chord_name(chord)
};

struct BarChord {
    double start = 0.0;
    double end = 0.0;
    ChordLabel chord;  // the chord sounding longest in the bar
    std::string name;
};

struct SongChords {
    std::vector<ChordSegment> segments;  // consecutive, covering 0 … the analysed length
    std::vector<BarChord> bars;
    std::vector<double> beats;
    int beats_per_bar = 4;
};

// Beats, bars and chords of a recording `seconds` long, from the onset envelope,
// the tempo estimate and the chord chroma computed for the same audio.
SongChords song_chords(const OnsetEnvelope& onsets, double bpm, const ChordChroma& chroma,
                       double seconds, const ChordModel& model = {});

}  // namespace analysis
