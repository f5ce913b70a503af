/*
 * Turns posted form bodies into fields and seals page parameters into a signed token that a later
 * post hands back. sign_token and open_token take their HMAC key from the same helper, so a token
 * opens only under the secret that signed it. The token itself carries its expiry and parameters,
 * and the caller supplies the clock. same_origin_post is a separate check that looks at request
 * headers alone.
 */
#include "auth/forms.hpp"

#include <algorithm>

#include "auth/crypto.hpp"

namespace plumdial::auth::forms {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%') {
      // Both digits must be present. For "%4" the size is 2, so 0 + 2 >= 2 refuses it; "%41" has
      // size 3, passes and gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string form_key(std::string_view secret) { return crypto::hmac_sha256(secret, "plumdial form token v1"); }

} // namespace

std::optional<std::map<std::string, std::string>> parse_urlencoded(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    auto amp = body.find('&');
    // With no '&' left, amp is npos and substr takes the whole rest, so the last pair needs no
    // case of its own.
    auto pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    auto equals = pair.find('=');
    // Splitting comes before decoding, so an escaped %26 or %3D stays part of the data.
    auto name = decode_component(pair.substr(0, equals));
    auto value = decode_component(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    fields.emplace(std::move(*name), std::move(*value));
  }
  return fields;
}

std::string sign_token(const nlohmann::json &fields, std::string_view secret, std::int64_t expires_at) {
  nlohmann::json payload = fields;
  // Set after the copy, so a caller's own "exp" or "nonce" is overwritten.
  payload["exp"] = expires_at;
  payload["nonce"] = crypto::random_token(12);
  const std::string body = crypto::base64url(payload.dump());
  return body + "." + crypto::base64url(crypto::hmac_sha256(form_key(secret), body));
}

std::optional<nlohmann::json> open_token(std::string_view token, std::string_view secret, std::int64_t now) {
  const auto dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto mac = crypto::base64url_decode(token.substr(dot + 1));
  if (!mac || !crypto::equal_constant_time(*mac, crypto::hmac_sha256(form_key(secret), token.substr(0, dot)))) {
    return std::nullopt;
  }
  auto text = crypto::base64url_decode(token.substr(0, dot));
  if (!text) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which the is_object test below refuses.
  auto payload = nlohmann::json::parse(*text, nullptr, false);
  if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number_integer() ||
      now >= payload["exp"].get<std::int64_t>()) {
    return std::nullopt;
  }
  return payload;
}

bool same_origin_post(const http::Request &request, const std::vector<std::string> &own_origins) {
  auto origin = request.header("Origin");
  auto site = request.header("Sec-Fetch-Site");
  if (site && *site != "same-origin") return false;
  if (origin && std::ranges::find(own_origins, *origin) == own_origins.end()) return false;
  return true;
}

} // namespace plumdial::auth::forms
