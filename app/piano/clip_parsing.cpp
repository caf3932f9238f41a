/*
 * Turns a MIDI note stream or a chord text into a ClipInfo: a label, an optional chord name and
 * note names with octaves. For a stream, describe_first_chord prefers the single notes at the
 * earliest sounded onset and falls back to the first chord of the merged stream. It asks the
 * theory library for a symbol and uses inference when that fails. A label joins the file name or
 * chord text with the chord name or the notes through CLIP_LABEL_SEPARATOR. strip and
 * safe_file_name are small text helpers.
 */
#include "app/piano/clip_parsing.h"

#include "app/piano/chord_naming.h"
#include "app/piano/note_mapping.h"

#include "core/midi/theory.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>

namespace piano {

namespace {

// Offsets closer than this count as one onset, so tiny float differences do not split notes that
// start together.
constexpr double SAME_ONSET = 1e-06;

std::string join(const std::vector<std::string>& parts, const std::string& sep)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += sep;
        text += parts[i];
    }
    return text;
}

std::vector<std::string> names_with_octave(const std::vector<theory::Pitch>& pitches)
{
    std::vector<std::string> names;
    for (const theory::Pitch& p : pitches)
        names.push_back(p.name_with_octave());
    return names;
}

// The single notes sounding at the stream's first onset, in stream order. Chords there are
// left to the merged stream.
std::vector<theory::Pitch> single_notes_at_first_onset(const theory::NoteStream& stream)
{
    // Sorting pointers leaves the elements where they are: cheaper than moving
    // variants around, and no optimiser false alarm about their members.
    std::vector<const theory::TimedElement*> sorted;
    sorted.reserve(stream.elements().size());
    for (const theory::TimedElement& te : stream.elements())
        sorted.push_back(&te);
    // A stable sort keeps notes with equal offsets in their stream order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->offset < b->offset; });

    std::vector<theory::Pitch> pitches;
    std::optional<double> first_onset;
    for (const theory::TimedElement* element : sorted) {
        const theory::TimedElement& te = *element;
        // Rests are skipped, so the first onset is that of the first sounded element.
        if (std::holds_alternative<theory::Rest>(te.element))
            continue;
        if (!first_onset)
            first_onset = te.offset;
        // Since the list is sorted, the first element past the window ends the scan; within the
        // window only Note elements are kept, so an onset holding only chords gives an empty
        // result.
        if (te.offset - *first_onset > SAME_ONSET)
            break;
        if (std::abs(te.offset - *first_onset) < SAME_ONSET) {
            if (const auto* note = std::get_if<theory::Note>(&te.element))
                pitches.push_back(note->pitch);
        }
    }
    return pitches;
}

std::optional<theory::Chord> first_merged_chord(const theory::NoteStream& stream)
{
    const theory::NoteStream merged = theory::merge_into_chords(stream);
    // First Chord element in the merged stream's order; nullopt when the merged stream has none.
    for (const theory::TimedElement& te : merged.elements()) {
        if (const auto* chord = std::get_if<theory::Chord>(&te.element))
            return *chord;
    }
    return std::nullopt;
}

std::optional<std::string> symbol_or_none(const std::vector<theory::Pitch>& pitches)
{
    // An empty symbol and a throw both give nullopt, so the caller can fall back to inference.
    try {
        std::string symbol = theory::chord_symbol_for(theory::Chord{pitches, 1.0});
        if (!symbol.empty())
            return symbol;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

std::string strip(const std::string& text)
{
    constexpr std::string_view space = " \t\n\r\f\v";
    // Example: "  Am7\n" gives first 2 and last 4, so substr(2, 3) is "Am7"; empty or all-space
    // text gives "".
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

void describe_first_chord(const theory::NoteStream& stream, const std::string& file_name,
                          ClipInfo& info)
{
    const std::vector<theory::Pitch> singles = single_notes_at_first_onset(stream);
    if (!singles.empty()) {
        // Note names are set before any naming is tried, so they survive a failed name.
        info.note_names = names_with_octave(singles);
        info.chord_name = symbol_or_none(singles);
        if (!info.chord_name)
            info.chord_name = infer_chord_name_from_pitches(singles);
    } else if (const auto chord = first_merged_chord(stream)) {
        info.note_names = names_with_octave(chord->pitches);
        try {
            info.chord_name = theory::chord_symbol_for(*chord);
        } catch (const std::exception&) {
            info.chord_name = infer_chord_name_from_pitches(chord->pitches);
        }
    }

    // An empty chord name counts as none. With file "a.mid", chord "Am" gives "a.mid — Am"; no
    // name but notes C4 E4 gives "a.mid — C4 E4"; neither gives "a.mid".
    if (info.chord_name && !info.chord_name->empty())
        info.label = file_name + CLIP_LABEL_SEPARATOR + *info.chord_name;
    else if (!info.note_names.empty())
        info.label = file_name + CLIP_LABEL_SEPARATOR + join(info.note_names, " ");
    else
        info.label = file_name;
}

ClipInfo parse_midi_clip(const std::filesystem::path& file_path, bool has_theory)
{
    const std::string file_name = file_path.filename().string();
    ClipInfo info{file_name, std::nullopt, {}};
    // Without theory support the clip is just its file name.
    if (!has_theory)
        return info;
    try {
        describe_first_chord(theory::read_midi_file(file_path), file_name, info);
    } catch (const std::exception&) {
        // Only the label is reset; chord name and notes found before the throw stay.
        info.label = file_name;
    }
    return info;
}

ClipInfo parse_chord_text(const std::string& text, int chord_octave, bool has_theory)
{
    const std::string stripped = strip(text);
    // Whitespace-only text keeps its original, unstripped form as the label.
    if (stripped.empty())
        return ClipInfo{text, std::nullopt, {}};

    std::vector<std::string> notes =
        derive_pitches_from_chord_name(stripped, chord_octave, has_theory);
    // Text giving no notes yields a clip with the stripped text as label and no chord name.
    if (notes.empty())
        return ClipInfo{stripped, std::nullopt, {}};
    // The label is the stripped text, the separator and the notes joined by single spaces.
    std::string label = stripped + CLIP_LABEL_SEPARATOR + join(notes, " ");
    return ClipInfo{std::move(label), stripped, std::move(notes)};
}

std::string safe_file_name(const std::string& name)
{
    constexpr std::string_view refused = "/\\:*?\"<>|";
    std::string safe = name;
    for (char& c : safe) {
        // Reading as unsigned keeps UTF-8 bytes of 0x80 and above unchanged; only control bytes,
        // DEL and the listed characters become "_", so "C/E" becomes "C_E".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || refused.find(c) != std::string_view::npos)
            c = '_';
    }
    return safe;
}

}  // namespace piano
