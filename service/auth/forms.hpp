// HTML forms of the service's own pages: reading urlencoded bodies, the
// signed token every form carries, and the same-origin rule for posting one.
//
// A form token is base64url(JSON) "." base64url(HMAC-SHA-256): the page's
// parameters travel inside it, so a post can't change where a sign-in
// redirects or which challenge its code is bound to, and a token expires. The
// HMAC key is derived from the service's signing secret for this one use, so
// a form token can never pass as an access token or the other way round.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/request.hpp"

namespace plumdial::auth::forms {

inline constexpr std::int64_t kFormLifetimeSeconds = 30 * 60;

// application/x-www-form-urlencoded; later duplicates of a name are ignored.
// Nothing for malformed percent escapes.
std::optional<std::map<std::string, std::string>> parse_urlencoded(std::string_view body);

std::string sign_token(const nlohmann::json &fields, std::string_view secret, std::int64_t expires_at);
// The fields, or nothing when the token was altered, is foreign or expired.
std::optional<nlohmann::json> open_token(std::string_view token, std::string_view secret, std::int64_t now);

// False for a post another site's page made: an Origin header, when sent,
// must be one of the service's own origins, and Sec-Fetch-Site, when sent,
// must say same-origin. Browsers send Origin with every form post, so a
// request with neither comes from a program, not from a victim's browser; the
// form token still has to be valid.
bool same_origin_post(const http::Request &request, const std::vector<std::string> &own_origins);

} // namespace plumdial::auth::forms
