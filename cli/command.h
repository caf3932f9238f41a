#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;
// Returns the process exit status.
using Handler = std::function<int(const Args& args, std::ostream& out, std::ostream& err)>;

struct Command {
    std::string name;
    std::string summary;  // one line for the overview
    Handler run;
};

// Each cmd_*.cpp registers its subcommand at start-up through a static Registration.
void register_command(Command command);
const std::vector<Command>& commands();

struct Registration {
    explicit Registration(Command command) { register_command(std::move(command)); }
};

// True when args hold --help or -h before any "--".
bool wants_help(const Args& args);

// The arguments with the first "--" taken out: "--" ends the options, so what follows it
// is an operand even when it begins with '-' (a file named "-h").
Args operands(const Args& args);

// text made safe to echo on a terminal in a message: control characters (and DEL, and
// the C1 controls of UTF-8) become \n, \t, \r or \xHH, and a backslash becomes \\, so
// a file name cannot move the cursor or recolour the terminal. Other UTF-8 passes as is.
std::string printable(std::string_view text);

int run(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace cli
