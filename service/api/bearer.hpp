// The bearer check in front of every /api/ endpoint: the access token must
// carry a valid HS256 signature, must not have expired, and its session must
// still exist (signing out ends access at once, not an hour later). A request
// that fails gets 401 with a sentence the web UI can show; one that passes
// reaches its handler with Request::caller set.
#pragma once

#include <string_view>

#include "auth/service.hpp"
#include "http/router.hpp"

namespace plumdial::api {

inline constexpr std::string_view kApiPrefix = "/api/";

namespace texts {
inline constexpr std::string_view kSignInNeeded = "Sign in to Plumdial to continue.";
inline constexpr std::string_view kSessionExpired = "Your session expired. Sign in again.";
inline constexpr std::string_view kSessionInvalid = "We couldn’t verify your sign-in. Sign in again.";
inline constexpr std::string_view kSessionEnded = "You were signed out. Sign in again.";
} // namespace texts

// Installs the check on the router for every path under /api/.
void require_bearer(http::Router &router, auth::AuthService &service);

} // namespace plumdial::api
