/*
 * Turns chords and arpeggiator settings into a note stream, and lists a stream's notes as text
 * lines. build_arp_stream expands each chord over octaves through arrange_arp_pitches, orders the
 * notes by pattern, and places one note per subdivision step with gate and swing applied. Each
 * chord follows the previous one without a gap. arp_step_lines flattens any stream into numbered
 * lines sorted by offset. The Random pattern draws from the caller's generator, so a generator
 * seeded the same way repeats the same order.
 */
#include "arp_builder.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tonvale {

double subdiv_to_qlen(const QString& subdiv)
{
    // Lengths are in quarter notes; any unrecognised text falls back to an eighth, 0.5.
    if (subdiv == QStringLiteral("1/4"))
        return 1.0;
    if (subdiv == QStringLiteral("1/8"))
        return 0.5;
    if (subdiv == QStringLiteral("1/8T"))
        return 1.0 / 3.0;
    if (subdiv == QStringLiteral("1/16"))
        return 0.25;
    if (subdiv == QStringLiteral("1/32"))
        return 0.125;
    return 0.5;
}

std::optional<int> parse_bpm_text(const QString& text)
{
    // After trimming, only an optional sign followed by ASCII digits passes, so "120.0" and "12 0"
    // are rejected.
    static const QRegularExpression whole_number(QStringLiteral("^[+-]?[0-9]+$"));
    const QString stripped = text.trimmed();
    if (!whole_number.match(stripped).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = stripped.toInt(&ok, 10);
    // toInt fails for values outside int range, so an over-long digit string also gives nullopt.
    if (!ok)
        return std::nullopt;
    return value;
}

std::vector<theory::Pitch> arrange_arp_pitches(const std::vector<theory::Pitch>& chord_pitches,
                                               int octaves, const QString& pattern,
                                               std::mt19937& rng)
{
    std::vector<theory::Pitch> pitches;
    // Negative octaves are clamped to 0 for the reserve; zero or negative octaves produce no
    // pitches at all.
    pitches.reserve(chord_pitches.size() * static_cast<std::size_t>(std::max(octaves, 0)));
    for (int k = 0; k < octaves; ++k)
        for (const theory::Pitch& pitch : chord_pitches)
            pitches.push_back(theory::transpose(pitch, 12 * k));

    const auto by_midi_up = [](const theory::Pitch& a, const theory::Pitch& b) {
        return a.midi() < b.midi();
    };
    if (pattern == QStringLiteral("Up")) {
        // Stable, so pitches with equal MIDI numbers keep their expanded order.
        std::stable_sort(pitches.begin(), pitches.end(), by_midi_up);
    } else if (pattern == QStringLiteral("Down")) {
        // Equal numbers keep their expanded order rather than being reversed.
        std::stable_sort(
            pitches.begin(), pitches.end(),
            [](const theory::Pitch& a, const theory::Pitch& b) { return a.midi() > b.midi(); });
    } else if (pattern == QStringLiteral("UpDown")) {
        std::stable_sort(pitches.begin(), pitches.end(), by_midi_up);
        if (pitches.size() > 2) {
            // Example: C4 E4 G4 C5 gains G4 E4, giving C4 E4 G4 C5 G4 E4; the top and bottom are
            // not repeated, so a loop doesn't play them twice. Two pitches or fewer get no way
            // down.
            std::vector<theory::Pitch> way_down(pitches.begin() + 1, pitches.end() - 1);
            pitches.insert(pitches.end(), way_down.rbegin(), way_down.rend());
        }
    } else if (pattern == QStringLiteral("Random")) {
        // Any other pattern text keeps the expanded order.
        std::shuffle(pitches.begin(), pitches.end(), rng);
    }
    return pitches;
}

theory::NoteStream build_arp_stream(const std::vector<std::optional<theory::Chord>>& chords,
                                    const ArpSettings& settings, std::mt19937& rng)
{
    theory::NoteStream stream;
    stream.set_tempo(settings.bpm);
    stream.set_time_signature(theory::TimeSignature{4, 4});

    const double q = subdiv_to_qlen(settings.subdivision);
    // Gate is a percent of one step, floored at ARP_MIN_NOTE_LENGTH. Example: 1/8 at gate 50 gives
    // 0.25.
    const double note_length = std::max(ARP_MIN_NOTE_LENGTH, q * settings.gate / 100);
    // Example: 1/8 at swing 50 delays every second step by 0.125.
    const double swing_shift = q / 2 * settings.swing / 100;

    double running_offset = 0.0;
    for (const auto& chord : chords) {
        // Absent chords are skipped without leaving silence in their place.
        if (!chord)
            continue;
        const std::vector<theory::Pitch> steps =
            arrange_arp_pitches(chord->pitches, settings.octaves, settings.pattern, rng);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            double offset = running_offset + static_cast<double>(i) * q;
            // Swing counts steps within each chord, so a chord always starts on the beat.
            if (i % 2 == 1 && swing_shift > 0)
                offset += swing_shift;
            stream.insert(offset, theory::Note{steps[i], note_length});
        }
        // The next chord starts after all of this chord's steps. Example: 6 steps at 0.5 advance
        // the offset by 3.0 quarter notes.
        running_offset += static_cast<double>(steps.size()) * q;
    }
    return stream;
}

QString arp_step_line(int step_number, double offset, const QString& note_name)
{
    // printf rounds on the exact binary value, ties to even: 0.125 → 0.12, 0.375 → 0.38.
    char head[64];
    // %3d right-aligns step numbers up to 999 in three columns.
    std::snprintf(head, sizeof head, "%3d | Off: %.2f | Note: ", step_number, offset);
    return QString::fromLatin1(head) + note_name;
}

QStringList arp_step_lines(const theory::NoteStream& stream)
{
    std::vector<std::pair<double, theory::Pitch>> notes;
    stream.visit_notes_and_chords(
        [&notes](double offset, const theory::Note& note) {
            notes.emplace_back(offset, note.pitch);
        },
        [&notes](double offset, const theory::Chord& chord) {
            for (const theory::Pitch& pitch : chord.pitches)
                notes.emplace_back(offset, pitch);
        });
    // Stable, so notes at the same offset keep the order in which they were visited, chord notes
    // in chord order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    QStringList lines;
    // Only the first ARP_MAX_LIST_LINES notes are listed; later ones are left out.
    const std::size_t shown = std::min(notes.size(), static_cast<std::size_t>(ARP_MAX_LIST_LINES));
    for (std::size_t i = 0; i < shown; ++i)
        lines.append(arp_step_line(static_cast<int>(i) + 1, notes[i].first,
                                   QString::fromStdString(notes[i].second.name_with_octave())));
    return lines;
}

}  // namespace tonvale
