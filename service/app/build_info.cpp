/*
 * Hands out the version string compiled into the program; without one, compilation stops.
 */
#include "app/build_info.hpp"

#ifndef PLUMDIAL_SERVICE_VERSION
#error "PLUMDIAL_SERVICE_VERSION must come from the build (plumdial.config.json)"
#endif

namespace plumdial::app {

std::string_view service_version() { return PLUMDIAL_SERVICE_VERSION; }

} // namespace plumdial::app
