/*
 * Builds and checks three-part HS256 tokens. The HMAC covers the encoded text as it stands in the
 * token, so checking never has to serialise the JSON again and get the same bytes. Claims go out
 * through sign and come back through verify, which reports the first check that fails.
 */
#include "auth/jwt.hpp"

#include <optional>

#include "auth/crypto.hpp"

namespace plumdial::auth::jwt {

namespace {

// The header is fixed text, so every token this service signs carries the
// same bytes before the first dot.
const std::string &encoded_header() {
  static const std::string header = crypto::base64url(R"({"alg":"HS256","typ":"JWT"})");
  return header;
}

std::optional<nlohmann::json> decode_object(std::string_view part) {
  auto text = crypto::base64url_decode(part);
  if (!text) return std::nullopt;
  // The false turns parse exceptions off: bad JSON comes back as a discarded value instead.
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// An absent optional field leaves `into` untouched, which is how role and aal keep their defaults
// from Claims. A field of the wrong type, null included, fails even when optional, and a required
// one must not be empty.
bool read_string(const nlohmann::json &payload, const char *name, std::string &into, bool required) {
  auto it = payload.find(name);
  if (it == payload.end()) return !required;
  if (!it->is_string()) return false;
  into = it->get<std::string>();
  return !required || !into.empty();
}

bool read_integer(const nlohmann::json &payload, const char *name, std::int64_t &into) {
  auto it = payload.find(name);
  if (it == payload.end() || !it->is_number_integer()) return false;
  into = it->get<std::int64_t>();
  return true;
}

} // namespace

std::string sign(const Claims &claims, std::string_view secret, const nlohmann::json &extra) {
  nlohmann::json payload = extra.is_object() ? extra : nlohmann::json::object();
  payload["sub"] = claims.subject;
  payload["session_id"] = claims.session_id;
  payload["email"] = claims.email;
  payload["role"] = claims.role;
  payload["aal"] = claims.aal;
  payload["iat"] = claims.issued_at;
  payload["exp"] = claims.expires_at;
  std::string signing_input = encoded_header() + "." + crypto::base64url(payload.dump());
  return signing_input + "." + crypto::base64url(crypto::hmac_sha256(secret, signing_input));
}

Result<Claims, Failure> verify(std::string_view token, std::string_view secret, std::int64_t now) {
  const auto first = token.find('.');
  // Without a first dot the second search is skipped, since npos + 1 wraps to 0 and would search
  // from the start again.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return Failure::Malformed;
  }
  auto header = decode_object(token.substr(0, first));
  if (!header) return Failure::Malformed;
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string() || alg->get<std::string>() != "HS256") {
    return Failure::WrongAlgorithm;
  }

  auto signature = crypto::base64url_decode(token.substr(second + 1));
  if (!signature) return Failure::Malformed;
  // For "aa.bb.cc" the dots are at 2 and 5, so the HMAC covers "aa.bb" and the payload below is
  // substr(3, 2), "bb".
  const auto expected = crypto::hmac_sha256(secret, token.substr(0, second));
  if (!crypto::equal_constant_time(*signature, expected)) return Failure::BadSignature;

  auto payload = decode_object(token.substr(first + 1, second - first - 1));
  if (!payload) return Failure::Malformed;
  Claims claims;
  if (!read_string(*payload, "sub", claims.subject, true) ||
      !read_string(*payload, "session_id", claims.session_id, true) ||
      !read_string(*payload, "email", claims.email, false) || !read_string(*payload, "role", claims.role, false) ||
      !read_string(*payload, "aal", claims.aal, false) || !read_integer(*payload, "exp", claims.expires_at)) {
    return Failure::Malformed;
  }
  // The result is ignored on purpose: iat is optional, and issued_at stays 0 without it.
  read_integer(*payload, "iat", claims.issued_at);
  if (now >= claims.expires_at) return Failure::Expired;
  return claims;
}

} // namespace plumdial::auth::jwt
