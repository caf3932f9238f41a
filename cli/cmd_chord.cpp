/*
 * Runs the chord command: each operand symbol is parsed into pitches and printed as the symbol, a
 * tab, and the pitch names with octaves. A symbol that fails is reported on err while the rest go
 * on, and the exit status becomes 1.
 */
#include "command.h"

#include "core/music/chord.h"
#include "core/music/errors.h"

#include <ostream>

namespace {

constexpr const char* CHORD_USAGE =
    "usage: tonvale-cli chord SYMBOL...\n"
    "\n"
    "Prints one line per chord symbol: the symbol, a tab, and its pitches with\n"
    "octave separated by blanks, e.g. \"Am7\tA4 C5 E5 G5\". A symbol that cannot be\n"
    "read gives an error line on standard error and exit status 1.\n";

int run_chord(const cli::Args& args, std::ostream& out, std::ostream& err)
{
    if (cli::wants_help(args)) {
        out << CHORD_USAGE;
        return 0;
    }
    const cli::Args operands = cli::operands(args);
    if (operands.empty()) {
        err << CHORD_USAGE;
        return 1;
    }
    int status = 0;
    for (const auto& symbol : operands) {
        try {
            const auto pitches = theory::parse_chord_symbol(symbol);
            out << symbol << '\t';
            // A blank comes before every name except the first, so the line has no trailing blank.
            for (size_t i = 0; i < pitches.size(); ++i)
                out << (i ? " " : "") << pitches[i].name_with_octave();
            out << '\n';
        } catch (const theory::TheoryError& e) {
            err << "tonvale-cli chord: " << cli::printable(e.what()) << '\n';
            status = 1;
        }
    }
    return status;
}

const cli::Registration chord_command{{"chord", "print the pitches of chord symbols", run_chord}};

}  // namespace
