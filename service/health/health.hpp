// GET /health: tells a caller that the service at this origin is Plumdial's,
// which version it runs, and where the identity service's e-mail goes. The
// desktop shell probes it before starting a service of its own, and treats any
// other answer as someone else's server; the sign-in screens read `mail` to
// tell a person whether a reset link reaches their inbox or waits in the
// outbox folder of the data directory.
//
// Anyone can answer {"service":"plumdial"}, so that alone proves nothing: on a
// shared machine another user's service, or any program squatting the port,
// would receive this user's password at sign-in. With `?challenge=…` the
// service also answers `proof`, an HMAC-SHA256 of the challenge under a key
// kept in a file only this user can read (see proof_key.hpp); the shell
// computes the same and uses the service only when the two agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/router.hpp"

namespace plumdial::health {

// "relay": mail leaves through the configured relay. "outbox": no relay, so
// every message is a file in the data directory's outbox folder.
enum class MailDelivery { Relay, Outbox };

nlohmann::json health_document(std::string_view version, MailDelivery mail);

// A challenge is 32 to 128 hexadecimal digits: long enough that a proof seen
// once is never asked for again, short enough to bound the work.
bool is_challenge(std::string_view text);

// Lowercase hexadecimal HMAC-SHA256 of the challenge's text under the key's text.
std::string proof_for(std::string_view key, std::string_view challenge);

// Without a key the service can prove nothing and answers no `proof`; the
// shell then starts a service of its own.
void register_routes(http::Router &router, std::string version, MailDelivery mail,
                     std::optional<std::string> proof_key = std::nullopt);

} // namespace plumdial::health
