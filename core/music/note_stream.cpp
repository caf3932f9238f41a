/*
 * Keeps a stream's elements in a vector sorted by offset. append places an element at end_offset,
 * insert finds its place by binary search after any equal offsets, and transpose rewrites notes
 * and chords in place. merge_into_chords reads a stream group by group, each group being the run
 * of elements whose offsets lie within SAME_ONSET of the run's first, and builds a new stream
 * through insert, carrying over tempo and time signature.
 */
#include "note_stream.h"

#include <algorithm>
#include <cmath>

namespace theory {

namespace {

// Offsets that differ by less than this count as the same onset; MIDI ticks
// and sums of note values never come closer without being equal.
constexpr double SAME_ONSET = 1e-9;

}  // namespace

std::string TimeSignature::text() const
{
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

double duration_of(const Element& element)
{
    return std::visit([](const auto& e) { return e.duration; }, element);
}

void NoteStream::append(Element element)
{
    // end_offset scans every element, so each append costs one pass over the stream.
    const double at = end_offset();
    elements_.push_back({at, std::move(element)});
}

void NoteStream::insert(double offset, Element element)
{
    // upper_bound with o < te.offset finds the first element strictly later, so an element at an
    // existing offset goes after those already there; this relies on elements_ staying sorted.
    const auto pos =
        std::upper_bound(elements_.begin(), elements_.end(), offset,
                         [](double o, const TimedElement& te) { return o < te.offset; });
    elements_.insert(pos, TimedElement{offset, std::move(element)});
}

void NoteStream::transpose(int semitones)
{
    for (auto& te : elements_) {
        // Rests carry no pitch and are left untouched.
        if (auto* n = std::get_if<Note>(&te.element))
            n->pitch = theory::transpose(n->pitch, semitones);
        else if (auto* c = std::get_if<Chord>(&te.element))
            *c = theory::transpose(*c, semitones);
    }
}

bool NoteStream::has_content() const { return !elements_.empty(); }

bool NoteStream::has_notes() const
{
    return std::any_of(elements_.begin(), elements_.end(), [](const TimedElement& te) {
        return !std::holds_alternative<Rest>(te.element);
    });
}

double NoteStream::end_offset() const
{
    double end = 0.0;
    // The maximum over all elements, not the last one's end: a note at 0 lasting 4 and one at 1
    // lasting 1 give 4.
    for (const auto& te : elements_)
        end = std::max(end, te.offset + duration_of(te.element));
    return end;
}

NoteStream merge_into_chords(const NoteStream& stream)
{
    NoteStream out;
    if (auto t = stream.tempo())
        out.set_tempo(*t);
    if (auto ts = stream.time_signature())
        out.set_time_signature(*ts);

    const auto& all = stream.elements();
    size_t i = 0;
    while (i < all.size()) {
        size_t end = i;
        // Each element is compared with the group's first offset, not with its neighbour's.
        while (end < all.size() && std::fabs(all[end].offset - all[i].offset) < SAME_ONSET)
            ++end;

        size_t sounding = 0;
        for (size_t k = i; k < end; ++k)
            if (!std::holds_alternative<Rest>(all[k].element))
                ++sounding;

        if (sounding < 2) {
            for (size_t k = i; k < end; ++k)
                out.insert(all[k].offset, all[k].element);
        } else {
            // The merged chord takes the place of the first note of its onset.
            Chord merged;
            // Starts at zero so the max below yields the longest member.
            merged.duration = 0.0;
            std::vector<Element> group;
            size_t chord_slot = 0;
            bool placed = false;
            for (size_t k = i; k < end; ++k) {
                const auto& el = all[k].element;
                if (std::holds_alternative<Rest>(el)) {
                    group.push_back(el);
                    continue;
                }
                if (const auto* n = std::get_if<Note>(&el)) {
                    merged.pitches.push_back(n->pitch);
                    merged.duration = std::max(merged.duration, n->duration);
                } else if (const auto* c = std::get_if<Chord>(&el)) {
                    merged.pitches.insert(merged.pitches.end(), c->pitches.begin(),
                                          c->pitches.end());
                    merged.duration = std::max(merged.duration, c->duration);
                }
                if (!placed) {
                    placed = true;
                    chord_slot = group.size();
                    // A placeholder keeps the chord's position among the group's rests; rests
                    // before the first sounding element stay before it.
                    group.emplace_back(Rest{});
                }
            }
            // Rest, C, Rest, E at one onset become Rest, Chord{C E}, Rest.
            group[chord_slot] = merged;
            for (auto& el : group)
                out.insert(all[i].offset, std::move(el));
        }
        i = end;
    }
    return out;
}

}  // namespace theory
