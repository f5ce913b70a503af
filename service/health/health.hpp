// GET /health: tells a caller that the service at this origin is Plumdial's,
// which version it runs, and where the identity service's e-mail goes. The
// desktop shell probes it before starting a service of its own, and treats any
// other answer as someone else's server; the sign-in screens read `mail` to
// tell a person whether a reset link reaches their inbox or waits in the
// outbox folder of the data directory.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/router.hpp"

namespace plumdial::health {

// "relay": mail leaves through the configured relay. "outbox": no relay, so
// every message is a file in the data directory's outbox folder.
enum class MailDelivery { Relay, Outbox };

nlohmann::json health_document(std::string_view version, MailDelivery mail);

void register_routes(http::Router &router, std::string version, MailDelivery mail);

} // namespace plumdial::health
