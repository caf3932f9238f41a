/*
 * Converts a note stream into notes timed in seconds, then mixes rendered notes into one mono
 * buffer. timed_notes scales quarter-note offsets and durations by the tempo and splits each chord
 * into one entry per pitch that shares the chord's timing. mix_notes renders each entry through
 * the caller's callback, adds it at its start sample, and scales the sum down when its peak passes
 * 0.95.
 */
#include "progression_render.h"

#include <algorithm>
#include <cmath>

namespace tonvale {

std::vector<TimedNote> timed_notes(const theory::NoteStream& stream, double bpm)
{
    // A tempo of zero or below falls back to 120, so nothing divides by zero. At 120 a quarter
    // lasts 0.5 s, so offset 3 starts at 1.5 s.
    const double seconds_per_quarter = 60.0 / (bpm > 0.0 ? bpm : 120.0);
    std::vector<TimedNote> notes;
    stream.visit_notes_and_chords(
        [&](double offset, const theory::Note& note) {
            notes.push_back({note.pitch.midi(), offset * seconds_per_quarter,
                             note.duration * seconds_per_quarter});
        },
        [&](double offset, const theory::Chord& chord) {
            for (const theory::Pitch& pitch : chord.pitches)
                notes.push_back({pitch.midi(), offset * seconds_per_quarter,
                                 chord.duration * seconds_per_quarter});
        });
    return notes;
}

std::vector<float> mix_notes(const std::vector<TimedNote>& notes, int fs, const NoteRender& render)
{
    std::vector<float> mix;
    for (const TimedNote& note : notes) {
        const std::vector<float> samples = render(note.midi, note.length_s);
        // The start is rounded to the nearest sample: 1.5 s at 44100 Hz is sample 66150. The
        // buffer grows to fit each note's tail, so its length ends with the latest-ending note.
        const auto start = static_cast<std::size_t>(std::lround(note.start_s * fs));
        if (mix.size() < start + samples.size())
            mix.resize(start + samples.size(), 0.0f);
        for (std::size_t i = 0; i < samples.size(); ++i)
            mix[start + i] += samples[i];
    }
    float peak = 0.0f;
    for (float s : mix)
        peak = std::max(peak, std::abs(s));
    // Every sample gets the same factor, which keeps the notes' relative levels. A peak of 1.9
    // scales everything by 0.5.
    if (peak > 0.95f)
        for (float& s : mix)
            s *= 0.95f / peak;
    return mix;
}

}  // namespace tonvale
