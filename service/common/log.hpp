// Diagnostics go to standard error, one line per event, prefixed with the
// program name so they read well in the shell's log and the journal.
#pragma once

#include <string_view>

namespace plumdial {

// Writes "plumdial-service: <text>\n" with a single write(2), so lines from
// concurrent request threads never interleave.
void log_line(std::string_view text);

} // namespace plumdial
