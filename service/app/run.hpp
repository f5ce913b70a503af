// The service's life: data directory, store, routes, listening, and a clean
// stop on SIGTERM or SIGINT.
#pragma once

#include <string_view>

#include "app/options.hpp"

namespace plumdial::app {

// Returns the process exit code: 0 after a clean stop, 1 when the service
// couldn't start or stopped on its own.
int run_service(const Options &options, std::string_view version);

} // namespace plumdial::app
