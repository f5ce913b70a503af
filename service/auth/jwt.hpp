// Access tokens: HS256 JSON Web Tokens, signed and checked with the service's
// own secret.
//
// Verification trusts nothing in the token before the signature holds: the
// header must name exactly HS256 (so "none", RS256 with the secret as a public
// key, and other algorithm-confusion tricks fail), the signature is compared in
// constant time, and only then is the payload read and `exp` checked.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace plumdial::auth::jwt {

inline constexpr std::chrono::seconds kAccessTokenLifetime{3600};

struct Claims {
  std::string subject;    // sub: the user id
  std::string session_id; // session_id
  std::string email;
  std::string role = "authenticated";
  std::string aal = "aal1";
  std::int64_t issued_at = 0;  // iat, seconds since the epoch
  std::int64_t expires_at = 0; // exp
};

enum class Failure { Malformed, WrongAlgorithm, BadSignature, Expired };

// `extra` members (iss, aud, app_metadata, …) are added to the payload beside
// the claims; the claims win where names clash.
std::string sign(const Claims &claims, std::string_view secret, const nlohmann::json &extra = nlohmann::json::object());

Result<Claims, Failure> verify(std::string_view token, std::string_view secret, std::int64_t now);

} // namespace plumdial::auth::jwt
