/*
 * Runs the name command: every operand is parsed as a pitch, and chord_symbol_for names the chord
 * they make. Any unreadable note, or fewer than two distinct pitch classes, ends with status 1 and
 * nothing on out.
 */
#include "command.h"

#include "core/music/chord.h"
#include "core/music/errors.h"

#include <ostream>
#include <set>

namespace {

constexpr const char* NAME_USAGE =
    "usage: tonvale-cli name NOTE...\n"
    "\n"
    "Prints the chord symbol of the given notes (e.g. \"E4 G4 C5\" gives C/E), or an\n"
    "empty line when the notes make no chord it can name. A note that cannot be\n"
    "read, or notes that are all one pitch class, give an error line on standard\n"
    "error and exit status 1.\n";

int run_name(const cli::Args& args, std::ostream& out, std::ostream& err)
{
    if (cli::wants_help(args)) {
        out << NAME_USAGE;
        return 0;
    }
    const cli::Args operands = cli::operands(args);
    if (operands.empty()) {
        err << NAME_USAGE;
        return 1;
    }
    std::vector<theory::Pitch> pitches;
    int status = 0;
    for (const auto& note : operands) {
        // Every note is parsed before the function returns, so each bad note gets its own error
        // line.
        try {
            pitches.push_back(theory::parse_pitch(note));
        } catch (const theory::TheoryError& e) {
            err << "tonvale-cli name: " << cli::printable(e.what()) << '\n';
            status = 1;
        }
    }
    if (status != 0)
        return status;
    // Pitch classes merge octaves, so "C4 C5" is one class and is refused.
    std::set<int> classes;
    for (const auto& pitch : pitches)
        classes.insert(pitch.pitch_class());
    if (classes.size() < 2) {
        err << "tonvale-cli name: a chord needs at least two different notes; "
            << (classes.size() == 1 ? "these are all one note\n" : "none was given\n");
        return 1;
    }
    out << theory::chord_symbol_for(pitches) << '\n';
    return 0;
}

const cli::Registration name_command{{"name", "name the chord that some notes make", run_name}};

}  // namespace
