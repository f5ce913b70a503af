/*
 * Builds the status document once, when the route is registered, and answers each GET /health from
 * it, adding a proof when the request carries a challenge and a key was given. The route's lambda
 * owns the document, key, port and user id, so requests change no shared state. A challenge is
 * checked before anything is hashed.
 */
#include "health/health.hpp"

#include <algorithm>
#include <cctype>

#include <unistd.h>

#include "common/crypto.hpp"
#include "http/json_route.hpp"

namespace plumdial::health {

nlohmann::json health_document(std::string_view version, MailDelivery mail) {
  return {{"status", "ok"},
          {"service", "plumdial"},
          {"version", version},
          {"mail", mail == MailDelivery::Relay ? "relay" : "outbox"}};
}

// Both limits are inclusive: 32 and 128 digits pass, 31 and 129 do not. The lambda takes unsigned
// char because isxdigit is undefined for negative values.
bool is_challenge(std::string_view text) {
  return text.size() >= 32 && text.size() <= 128 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string proof_for(std::string_view key, std::string_view message) {
  return crypto::to_hex(crypto::hmac_sha256(key, message));
}

std::string proof_message(std::string_view challenge, int port, std::string_view user) {
  return "plumdial-health-proof\n" + std::string(challenge) + "\n" + std::to_string(port) + "\n" + std::string(user);
}

std::string own_user() { return std::to_string(::getuid()); }

void register_routes(http::Router &router, std::string version, MailDelivery mail, std::optional<std::string> proof_key,
                     int port) {
  http::route_json(router, http::Method::Get, "/health",
                   [document = health_document(version, mail), key = std::move(proof_key), port,
                    user = own_user()](const http::Request &request, const nlohmann::json &) -> http::JsonResult {
                     const auto challenge = request.query_value("challenge");
                     if (!challenge) return http::JsonReply{200, document};
                     if (!is_challenge(*challenge)) {
                       return http::JsonError{400, "The challenge must be 32 to 128 hexadecimal digits."};
                     }
                     // A copy, because the captured document also serves later requests and must
                     // not keep this one's proof.
                     auto answer = document;
                     if (key) answer["proof"] = proof_for(*key, proof_message(*challenge, port, user));
                     return http::JsonReply{200, std::move(answer)};
                   });
}

} // namespace plumdial::health
