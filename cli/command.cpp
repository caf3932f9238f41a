/*
 * Keeps one process-wide list of subcommands, filled by registrations at start-up, and hands the
 * first argument's match the remaining arguments. An empty argument list, or --help, -h or help,
 * prints an alphabetical overview instead: to err with status 1 when empty, to out with status 0
 * otherwise. Helpers let handlers spot a help request, drop the "--" marker and echo user text
 * safely.
 */
#include "command.h"

#include <algorithm>
#include <ostream>

namespace cli {

namespace {
std::vector<Command>& registry()
{
    // A function-local static is built on first use, so registrations running in other files'
    // static initialisers find it ready whatever their order.
    static std::vector<Command> all;
    return all;
}

void print_overview(std::ostream& out)
{
    out << "usage: tonvale-cli COMMAND [ARGS...]\n\ncommands:\n";
    // Sorts a copy, so the registry keeps the registration order that run searches.
    auto sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    // Pads names to column 10: "scan" (4) gets 6 spaces, and a name of 9 or more gets just 1.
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
    // Only options before "--" count, so "-- -h" names an operand and is not a help request.
    const auto end = std::find(args.begin(), args.end(), "--");
    return std::any_of(args.begin(), end,
                       [](const std::string& a) { return a == "--help" || a == "-h"; });
}

Args operands(const Args& args)
{
    Args out = args;
    // Only the first "--" goes; a second one stays as an operand.
    const auto marker = std::find(out.begin(), out.end(), "--");
    if (marker != out.end())
        out.erase(marker);
    return out;
}

std::string printable(std::string_view text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto hex = [&out](unsigned char c) {
        out += "\\x";
        out += HEX[c >> 4];
        out += HEX[c & 15];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f)
            hex(c);
        else if (c == 0xc2 && i + 1 < text.size() &&
                 static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            // U+0080..U+009F: C1 controls such as CSI, which terminals obey too.
            hex(c);
            // The ++i consumes the continuation byte so the loop does not visit it again; bytes c2
            // 9b come out as \xc2\x9b.
            hex(static_cast<unsigned char>(text[++i]));
        } else
            out += static_cast<char>(c);
    }
    return out;
}

int run(const Args& args, std::ostream& out, std::ostream& err)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        print_overview(args.empty() ? err : out);
        return args.empty() ? 1 : 0;
    }
    // On duplicate names the first registered wins.
    for (const auto& c : registry())
        if (c.name == args[0])
            return c.run(Args(args.begin() + 1, args.end()), out, err);
    // The unknown name comes straight from the user, so it is escaped before it is echoed.
    err << "tonvale-cli: unknown command '" << printable(args[0]) << "'\n";
    print_overview(err);
    return 1;
}

}  // namespace cli
