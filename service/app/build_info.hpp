#pragma once

#include <string_view>

namespace plumdial::app {

// The product version from plumdial.config.json, fixed at build time.
std::string_view service_version();

} // namespace plumdial::app
