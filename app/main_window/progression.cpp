/*
 * Turns chord text into theory chords and note streams for playback and MIDI files.
 * parse_chord_text tries the theory library's chord-symbol parser first and otherwise builds a
 * major triad on the first word's root. build_progression_stream and single_chord_stream give each
 * chord a whole-note duration. apply_midi_effects rebuilds a stream with its chords inverted and
 * then transposes it. Without HAS_THEORY nothing is parsed and no stream has content.
 */
#include "progression.h"

#include "app/common/availability.h"
#include "core/music/errors.h"
#include "core/music/pitch.h"

#include <QRegularExpression>

#include <cstdio>
#include <exception>

namespace tonvale {

namespace {

theory::Chord major_triad_in_octave_4(const QString& stripped_text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Only the first word is read: "G please" gives "G". A word that is no pitch makes parse_pitch
    // throw, and parse_chord_text catches it.
    const QString first_word = stripped_text.split(blanks, Qt::SkipEmptyParts).value(0);

    const theory::Pitch root = theory::parse_pitch(first_word.toStdString());
    const theory::Pitch third = theory::transpose(root, "M3");
    const theory::Pitch fifth = theory::transpose(root, "P5");
    // Octave set after the intervals: a third or fifth whose letter comes
    // before the root's lands below it (F → F4 A4 C4).
    return theory::Chord{{root.with_octave(4), third.with_octave(4), fifth.with_octave(4)}};
}

}  // namespace

std::optional<theory::Chord> parse_chord_text(const QString& text)
{
    if (!HAS_THEORY)
        return std::nullopt;
    const QString stripped = text.trimmed();
    if (stripped.isEmpty())
        return std::nullopt;

    try {
        auto pitches = theory::parse_chord_symbol(stripped.toStdString());
        // An empty result counts as not read and falls through to the triad fallback.
        if (!pitches.empty())
            return theory::Chord{std::move(pitches)};
    } catch (const std::exception&) {
        // Not a chord symbol: the fallback below reads the first word as a root.
    }

    try {
        return major_triad_in_octave_4(stripped);
    } catch (const std::exception& e) {
        // Both readings failed; the message shows the text as the user typed it.
        std::printf("Could not parse chord '%s': %s\n", text.toUtf8().constData(), e.what());
        std::fflush(stdout);
        return std::nullopt;
    }
}

bool stream_has_content(const theory::NoteStream* stream)
{
    return HAS_THEORY && stream != nullptr && stream->has_content();
}

bool stream_has_content(const std::optional<theory::NoteStream>& stream)
{
    // An empty optional is passed on as a null pointer, which has no content.
    return stream_has_content(stream ? &*stream : nullptr);
}

theory::NoteStream apply_midi_effects(const theory::NoteStream& stream,
                                      const MidiEffectSettings& settings)
{
    if (!settings.enabled || !HAS_THEORY)
        return stream;

    theory::NoteStream result;
    // Notes are copied and chords inverted by settings.inversion. The offset argument is dropped,
    // and items are appended in the order visited.
    stream.visit_notes_and_chords([&](double, const theory::Note& note) { result.append(note); },
                                  [&](double, const theory::Chord& chord) {
                                      result.append(
                                          theory::invert_chord(chord, settings.inversion));
                                  });
    // Transposition applies to the whole rebuilt stream, after the inversion.
    if (settings.transpose != 0)
        result.transpose(settings.transpose);
    return result;
}

theory::NoteStream build_progression_stream(const QStringList& chord_texts)
{
    theory::NoteStream stream;
    for (const QString& text : chord_texts) {
        // Unreadable texts are skipped, so the stream can hold fewer chords than texts, and an
        // empty list gives an empty stream.
        if (auto chord = parse_chord_text(text)) {
            chord->duration = WHOLE_NOTE;
            stream.append(std::move(*chord));
        }
    }
    return stream;
}

theory::NoteStream single_chord_stream(theory::Chord chord)
{
    chord.duration = WHOLE_NOTE;
    theory::NoteStream stream;
    stream.append(std::move(chord));
    return stream;
}

}  // namespace tonvale
