/*
 * Writes the line and a newline to standard output, then flushes.
 */
#include "core/sound/diagnostics.h"

#include <cstdio>

namespace sound {

void print_line(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace sound
