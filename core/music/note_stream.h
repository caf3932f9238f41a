#pragma once

#include "chord.h"
#include "pitch.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace theory {

struct Note {
    Pitch pitch;
    double duration = 1.0;  // quarter notes
    bool operator==(const Note&) const = default;
};

struct Rest {
    double duration = 1.0;
    bool operator==(const Rest&) const = default;
};

struct TimeSignature {
    int numerator = 4;
    int denominator = 4;
    std::string text() const;  // "4/4"
    bool operator==(const TimeSignature&) const = default;
};

using Element = std::variant<Note, Chord, Rest>;

struct TimedElement {
    double offset = 0.0;  // quarter notes from the start
    Element element;
};

double duration_of(const Element& element);

// An ordered, flat container of notes, chords and rests with at most one tempo
// mark and one time signature (both at offset 0). A plain value with no shared
// state: copies are independent, so threads may each use their own.
class NoteStream {
public:
    // Places the element at the end of the current content (the largest
    // offset + duration so far; 0 for an empty stream).
    void append(Element element);
    // Places the element at `offset`; elements stay ordered by offset, and an
    // element inserted at an offset already used goes after those there.
    void insert(double offset, Element element);
    // Room for n elements in all, so a reader that knows its count grows no further.
    void reserve(std::size_t n) { elements_.reserve(n); }

    void set_tempo(double bpm) { tempo_ = bpm; }
    std::optional<double> tempo() const { return tempo_; }
    void set_time_signature(TimeSignature ts) { time_signature_ = ts; }
    std::optional<TimeSignature> time_signature() const { return time_signature_; }

    // In stream order (by offset, stable).
    const std::vector<TimedElement>& elements() const { return elements_; }

    // Calls fn(offset, const Note&) or fn(offset, const Chord&) for every
    // note and chord in stream order; rests are skipped.
    template <class NoteFn, class ChordFn>
    void visit_notes_and_chords(NoteFn&& on_note, ChordFn&& on_chord) const
    {
        for (const auto& te : elements_) {
            if (const auto* n = std::get_if<Note>(&te.element))
                on_note(te.offset, *n);
            else if (const auto* c = std::get_if<Chord>(&te.element))
                on_chord(te.offset, *c);
        }
    }

    void transpose(int semitones);  // in place, every note and chord
    bool has_content() const;       // at least one note, chord or rest
    bool has_notes() const;         // at least one note or chord
    double end_offset() const;      // largest offset + duration, 0 when empty

private:
    std::vector<TimedElement> elements_;
    std::optional<double> tempo_;
    std::optional<TimeSignature> time_signature_;
};

// Notes (and chords) that start at the same offset become one chord holding
// their pitches in stream order, with the longest duration among them. Rests
// and single notes alone at their offset stay as they are.
NoteStream merge_into_chords(const NoteStream& stream);

}  // namespace theory
