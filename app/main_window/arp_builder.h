#pragma once

#include "core/music/chord.h"
#include "core/music/note_stream.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <random>
#include <vector>

namespace tonvale {

// The step list shows no more lines than this, however long the arpeggio.
inline constexpr int ARP_MAX_LIST_LINES = 256;
// Shortest note the gate can give, in quarter notes.
inline constexpr double ARP_MIN_NOTE_LENGTH = 0.05;

struct ArpSettings {
    QString pattern = QStringLiteral("Up");
    QString subdivision = QStringLiteral("1/8");
    int gate = 80;  // percent of a step the note sounds
    int swing = 0;  // percent; delays every odd step of a chord
    int octaves = 1;
    int bpm = 120;
};

// Note value → quarter notes; unknown text counts as an eighth.
double subdiv_to_qlen(const QString& subdiv);

// A decimal whole number with an optional sign, blanks around it ignored;
// nothing for any other text (also for numbers beyond int).
std::optional<int> parse_bpm_text(const QString& text);

// The chord's pitches over `octaves` octaves (octave by octave, chord order
// within), put in the pattern's order. "Random" draws from `rng`; an unknown
// pattern keeps the expanded order.
std::vector<theory::Pitch> arrange_arp_pitches(const std::vector<theory::Pitch>& chord_pitches,
                                               int octaves, const QString& pattern,
                                               std::mt19937& rng);

// The arpeggio of the chords in order; a chord that is nothing (did not
// parse) is skipped without taking time.
theory::NoteStream build_arp_stream(const std::vector<std::optional<theory::Chord>>& chords,
                                    const ArpSettings& settings, std::mt19937& rng);

// "  1 | Off: 0.00 | Note: C4": the offset with two decimals, halves to even
// on the exact binary value.
QString arp_step_line(int step_number, double offset, const QString& note_name);

// One line per note in offset order, the first ARP_MAX_LIST_LINES only.
QStringList arp_step_lines(const theory::NoteStream& stream);

}  // namespace tonvale
