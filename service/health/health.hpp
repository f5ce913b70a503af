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
//
// The HMAC covers more than the challenge: the port this service listens on
// and the user it runs as. A relay on another port (which anyone may open and
// point at this service) then passes on a proof for the wrong port, and the
// shell, which checks it against the port its own socket reached, refuses it
// instead of sending the user's password through the relay.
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

// Lowercase hexadecimal HMAC-SHA256 of the message's text under the key's text.
std::string proof_for(std::string_view key, std::string_view message);

// What the proof signs: the challenge, the listening port and the user id,
// one a line after a fixed first line. The shell builds the same text.
std::string proof_message(std::string_view challenge, int port, std::string_view user);

// This process's user, as the proof names it: the decimal Unix user id.
std::string own_user();

// Without a key the service can prove nothing and answers no `proof`; the
// shell then starts a service of its own. `port` is the one this service
// listens on.
void register_routes(http::Router &router, std::string version, MailDelivery mail,
                     std::optional<std::string> proof_key = std::nullopt, int port = 0);

} // namespace plumdial::health
