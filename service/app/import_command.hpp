// plumdial-service import --user EMAIL [--data DIR] FILE.ics
//
// Loads an iCalendar file into the local calendar of an existing user and
// prints what it imported and what it skipped, and why.
#pragma once

#include <span>
#include <string_view>

namespace plumdial::app {

// args: everything after "import". Answers the process exit code: 0 when the
// file was read (even with events skipped), 1 when nothing could be imported,
// 2 for a usage error.
int run_import(std::span<const std::string_view> args);

} // namespace plumdial::app
