#pragma once

#include <string_view>

namespace sound {

// Writes one diagnostic line to standard output at once, so it keeps its place among the
// lines of other parts of the program.
void print_line(std::string_view line);

}  // namespace sound
