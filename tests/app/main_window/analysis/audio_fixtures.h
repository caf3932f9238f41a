#pragma once

#include <QString>

#include <vector>

namespace tonvale::test {

// Block chords struck on every beat, each held for `beats_per_chord` beats; each
// chord is a list of MIDI notes. The whole sequence is played `repeats` times.
struct ChordSequence {
    std::vector<std::vector<int>> chords;
    double bpm = 120.0;
    int beats_per_chord = 4;
    int repeats = 2;
};

// I–IV–V–I in C major and i–iv–V–i in A minor, with a bass note under each chord.
ChordSequence c_major_cadence();
ChordSequence a_minor_cadence();
ChordSequence transposed(ChordSequence sequence, int semitones);

std::vector<float> synthesize(const ChordSequence& sequence, int rate);
std::vector<float> sine(double hz, double seconds, int rate);

// 16-bit PCM mono WAV. Returns false when the file cannot be written.
bool write_wav(const QString& path, const std::vector<float>& samples, int rate);
bool write_bytes(const QString& path, const QByteArray& bytes);

}  // namespace tonvale::test
