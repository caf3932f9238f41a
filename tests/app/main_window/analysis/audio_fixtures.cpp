/*
 * Builds test audio: fixed chord sequences, a renderer that turns a sequence into mono float
 * samples by additive synthesis, a plain sine generator, and a writer that packs samples into a
 * 16-bit PCM WAV file. The sequences go into synthesize, its output goes to write_wav, and
 * write_wav hands the finished bytes to write_bytes.
 */
#include "audio_fixtures.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tonvale::test {

ChordSequence c_major_cadence()
{
    ChordSequence sequence;
    sequence.chords = {{48, 60, 64, 67}, {41, 57, 60, 65}, {43, 55, 59, 62}, {48, 60, 64, 67}};
    return sequence;
}

ChordSequence a_minor_cadence()
{
    ChordSequence sequence;
    sequence.chords = {{45, 57, 60, 64}, {50, 57, 62, 65}, {40, 56, 59, 64}, {45, 57, 60, 64}};
    return sequence;
}

// The sequence is taken by value, so the caller's copy is left as it was; +2 turns 60 into 62.
ChordSequence transposed(ChordSequence sequence, int semitones)
{
    for (auto& chord : sequence.chords)
        for (int& note : chord)
            note += semitones;
    return sequence;
}

std::vector<float> synthesize(const ChordSequence& sequence, int rate)
{
    const double beat = 60.0 / sequence.bpm;
    // With the defaults, 4 chords × 4 beats × 2 repeats gives 32 beats.
    const int beats =
        static_cast<int>(sequence.chords.size()) * sequence.beats_per_chord * sequence.repeats;
    // Truncated: at 120 bpm and 44100 Hz a beat is 0.5 s, or 22050 samples.
    const auto beat_samples = static_cast<std::size_t>(beat * rate);
    std::vector<float> out(
        beat_samples * static_cast<std::size_t>(beats) + static_cast<std::size_t>(rate), 0.0f);
    for (int b = 0; b < beats; ++b) {
        // The division picks the chord and the modulo wraps it for repeats: beat 17 with 4 beats
        // per chord gives 4, which wraps to chord 0.
        const auto& chord =
            sequence.chords[(b / sequence.beats_per_chord) % sequence.chords.size()];
        const std::size_t start = beat_samples * static_cast<std::size_t>(b);
        // A plucked tone: sharp attack, quick decay, a few harmonics.
        for (std::size_t i = 0; i < beat_samples; ++i) {
            const double t = static_cast<double>(i) / rate;
            // t restarts at every beat, so each beat is struck anew: a 2 ms linear attack times an
            // exponential decay with a 0.15 s time constant.
            const double envelope = std::exp(-t / 0.15) * std::min(1.0, t / 0.002);
            double v = 0.0;
            for (int note : chord) {
                // Equal temperament with MIDI 69 at 440 Hz, so note 60 gives about 261.6 Hz.
                const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
                // Harmonics 1 to 3 are weighted 1, 1/4 and 1/9.
                for (int h = 1; h <= 3; ++h)
                    v += std::sin(2.0 * std::numbers::pi * hz * h * t) / (h * h);
            }
            out[start + i] += static_cast<float>(0.15 * envelope * v);
        }
    }
    return out;
}

std::vector<float> sine(double hz, double seconds, int rate)
{
    // The length is truncated from seconds × rate, and the amplitude is 0.3.
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(
            0.3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

bool write_wav(const QString& path, const std::vector<float>& samples, int rate)
{
    // Two bytes per 16-bit sample; RIFF's size field adds the 36 header bytes that follow it.
    const auto data_bytes = static_cast<quint32>(samples.size() * 2);
    QByteArray bytes;
    const auto put32 = [&bytes](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    const auto put16 = [&bytes](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    put32(36 + data_bytes);
    bytes.append("WAVEfmt ");
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(static_cast<quint32>(rate));
    // Byte rate is rate × 2 for one channel of two bytes, followed by a block align of 2 and 16
    // bits per sample.
    put32(static_cast<quint32>(rate) * 2);
    put16(2);
    put16(16);
    bytes.append("data");
    put32(data_bytes);
    for (float s : samples)
        put16(static_cast<quint16>(
            static_cast<qint16>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    return write_bytes(path, bytes);
}

bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Returns false when the file cannot be opened or fewer bytes than given are written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace tonvale::test
