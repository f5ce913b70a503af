// The shape every JSON endpoint under /auth/v1/ takes: the publishable key is
// checked first, then the body is parsed, then the handler answers with a
// value. Every answer, errors included, carries the API version header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "auth/errors.hpp"
#include "auth/service.hpp"
#include "common/result.hpp"
#include "http/router.hpp"

namespace plumdial::auth {

inline constexpr std::string_view kPrefix = "/auth/v1";

struct AuthReply {
  int status = 200;
  nlohmann::json body; // unused for 204
};

using AuthResult = Result<AuthReply, AuthError>;
using AuthHandler = std::function<AuthResult(const http::Request &, const nlohmann::json &body)>;

// The `apikey` header must equal the publishable key; nothing when it does.
Result<void, AuthError> check_api_key(const http::Request &request, std::string_view publishable_key);

void route_auth(http::Router &router, AuthService &service, http::Method method, std::string_view path,
                AuthHandler handler);

// A string member of the body: nothing when absent or null, an error when it
// has another type or more than max_bytes.
Result<std::optional<std::string>, AuthError> string_field(const nlohmann::json &body, const char *name,
                                                           std::size_t max_bytes);

// The answer for a failed bearer check on /auth/v1/ endpoints.
AuthError token_error(TokenProblem problem);

} // namespace plumdial::auth
