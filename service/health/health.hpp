// GET /health: tells a caller that the service at this origin is Plumdial's
// and which version it runs. The desktop shell probes it before starting a
// service of its own, and treats any other answer as someone else's server.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/router.hpp"

namespace plumdial::health {

nlohmann::json health_document(std::string_view version);

void register_routes(http::Router &router, std::string version);

} // namespace plumdial::health
