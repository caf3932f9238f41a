#include "command.h"

#include "theory/midi/midi_file.h"
#include "theory/music/errors.h"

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

nlohmann::ordered_json to_json(const theory::NoteStream& stream)
{
    nlohmann::ordered_json doc;
    doc["tempo"] = stream.tempo() ? nlohmann::ordered_json(*stream.tempo()) : nlohmann::ordered_json(nullptr);
    doc["time_signature"] = stream.time_signature() ? nlohmann::ordered_json(stream.time_signature()->text())
                                                    : nlohmann::ordered_json(nullptr);
    auto notes = nlohmann::ordered_json::array();
    auto add = [&notes](double offset, const theory::Pitch& p, double duration) {
        nlohmann::ordered_json n;
        n["name"] = p.name_with_octave();
        n["midi"] = p.midi();
        n["offset"] = offset;
        n["duration"] = duration;
        notes.push_back(std::move(n));
    };
    stream.visit_notes_and_chords([&](double offset, const theory::Note& n) { add(offset, n.pitch, n.duration); },
                                  [&](double offset, const theory::Chord& c) {
                                      for (const auto& p : c.pitches)
                                          add(offset, p, c.duration);
                                  });
    doc["notes"] = std::move(notes);
    return doc;
}

int run_midi(const cli::Args& args, std::ostream& out, std::ostream& err)
{
    if (cli::wants_help(args)) {
        out << MIDI_USAGE;
        return 0;
    }
    if (args.size() != 1) {
        err << MIDI_USAGE;
        return 1;
    }
    try {
        out << to_json(theory::read_midi_file(args[0])).dump(2) << '\n';
        return 0;
    } catch (const theory::TheoryError& e) {
        err << "tonvale-cli midi: " << e.what() << '\n';
        return 2;
    }
}

const cli::Registration midi_command{{"midi", "print a MIDI file's tempo, time signature and notes as JSON", run_midi}};

}  // namespace
