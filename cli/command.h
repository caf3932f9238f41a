#pragma once

#include <functional>
#include <iosfwd>
#include <string>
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

// True when args hold --help or -h.
bool wants_help(const Args& args);

int run(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace cli
