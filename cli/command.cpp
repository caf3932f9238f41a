#include "command.h"

#include <algorithm>
#include <ostream>

namespace cli {

namespace {
std::vector<Command>& registry()
{
    static std::vector<Command> all;
    return all;
}

void print_overview(std::ostream& out)
{
    out << "usage: tonvale-cli COMMAND [ARGS...]\n\ncommands:\n";
    auto sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    for (const auto& c : sorted)
        out << "  " << c.name << std::string(10 - std::min<size_t>(9, c.name.size()), ' ')
            << c.summary << '\n';
    out << "\n'tonvale-cli COMMAND --help' describes one command.\n";
}
}  // namespace

void register_command(Command command) { registry().push_back(std::move(command)); }

const std::vector<Command>& commands() { return registry(); }

bool wants_help(const Args& args)
{
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h"; });
}

int run(const Args& args, std::ostream& out, std::ostream& err)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        print_overview(args.empty() ? err : out);
        return args.empty() ? 1 : 0;
    }
    for (const auto& c : registry())
        if (c.name == args[0])
            return c.run(Args(args.begin() + 1, args.end()), out, err);
    err << "tonvale-cli: unknown command '" << args[0] << "'\n";
    print_overview(err);
    return 1;
}

}  // namespace cli
