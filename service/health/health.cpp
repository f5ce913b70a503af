#include "health/health.hpp"

#include "http/json_route.hpp"

namespace plumdial::health {

nlohmann::json health_document(std::string_view version) {
  return {{"status", "ok"}, {"service", "plumdial"}, {"version", version}};
}

void register_routes(http::Router &router, std::string version) {
  http::route_json(router, http::Method::Get, "/health",
                   [document = health_document(version)](const http::Request &, const nlohmann::json &) {
                     return http::JsonResult{http::JsonReply{200, document}};
                   });
}

} // namespace plumdial::health
