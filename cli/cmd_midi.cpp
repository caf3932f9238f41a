/*
 * Runs the midi command: read_midi_file loads one Standard MIDI File, and write_json streams its
 * tempo, time signature and notes to out as indented JSON. Exit status is 0, 1 for a wrong operand
 * count and 2 when the file cannot be read.
 */
#include "command.h"

#include "core/midi/midi_file.h"
#include "core/music/errors.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace {

constexpr const char* MIDI_USAGE =
    "usage: tonvale-cli midi FILE\n"
    "\n"
    "Prints a Standard MIDI File as JSON: its tempo in beats per minute (or null),\n"
    "its time signature (or null) and every note in time order with its name,\n"
    "MIDI number, offset and duration in quarter notes. A file that cannot be\n"
    "read prints the reason on standard error and exits with status 2.\n";

// Written note by note in the layout of an indented JSON dump, so a file of millions of
// notes needs no document in memory beside its stream.
void write_json(const theory::NoteStream& stream, std::ostream& out)
{
    using json = nlohmann::ordered_json;
    // Each value goes through json(...).dump(), which quotes and escapes it; an absent tempo or
    // signature prints null.
    out << "{\n  \"tempo\": " << (stream.tempo() ? json(*stream.tempo()) : json(nullptr)).dump()
        << ",\n  \"time_signature\": "
        << (stream.time_signature() ? json(stream.time_signature()->text()) : json(nullptr)).dump()
        << ",\n  \"notes\": [";
    bool first = true;
    // first decides whether a comma precedes the entry. A chord becomes one entry per pitch, each
    // with the chord's offset and duration.
    auto add = [&](double offset, const theory::Pitch& p, double duration) {
        out << (first ? "\n" : ",\n")
            << "    {\n      \"name\": " << json(p.name_with_octave()).dump()
            << ",\n      \"midi\": " << p.midi() << ",\n      \"offset\": " << json(offset).dump()
            << ",\n      \"duration\": " << json(duration).dump() << "\n    }";
        first = false;
    };
    stream.visit_notes_and_chords(
        [&](double offset, const theory::Note& n) { add(offset, n.pitch, n.duration); },
        [&](double offset, const theory::Chord& c) {
            for (const auto& p : c.pitches)
                add(offset, p, c.duration);
        });
    // With no notes the list closes at once as "[]".
    out << (first ? "]\n}\n" : "\n  ]\n}\n");
}

int run_midi(const cli::Args& args, std::ostream& out, std::ostream& err)
{
    if (cli::wants_help(args)) {
        out << MIDI_USAGE;
        return 0;
    }
    const cli::Args operands = cli::operands(args);
    if (operands.size() != 1) {
        err << MIDI_USAGE;
        return 1;
    }
    try {
        write_json(theory::read_midi_file(operands[0]), out);
        return 0;
    } catch (const theory::TheoryError& e) {
        err << "tonvale-cli midi: " << cli::printable(e.what()) << '\n';
        return 2;
    }
}

const cli::Registration midi_command{
    {"midi", "print a MIDI file's tempo, time signature and notes as JSON", run_midi}};

}  // namespace
