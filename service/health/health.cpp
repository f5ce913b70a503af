#include "health/health.hpp"

#include "http/json_route.hpp"

namespace plumdial::health {

nlohmann::json health_document(std::string_view version, MailDelivery mail) {
  return {{"status", "ok"},
          {"service", "plumdial"},
          {"version", version},
          {"mail", mail == MailDelivery::Relay ? "relay" : "outbox"}};
}

void register_routes(http::Router &router, std::string version, MailDelivery mail) {
  http::route_json(router, http::Method::Get, "/health",
                   [document = health_document(version, mail)](const http::Request &, const nlohmann::json &) {
                     return http::JsonResult{http::JsonReply{200, document}};
                   });
}

} // namespace plumdial::health
