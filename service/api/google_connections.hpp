// POST /api/google/connections {accessToken, refreshToken?}
//
// The hand-over after a browser sign-in: the provider's tokens for the
// signed-in user, kept sealed at rest (secretbox, with the service's secrets
// key) and never written to a log. Answers {"ok": true}.
#pragma once

#include "auth/service.hpp"
#include "http/router.hpp"

namespace plumdial::api {

inline constexpr std::size_t kMaxProviderTokenBytes = 4096;

namespace texts {
inline constexpr std::string_view kAccessTokenMissing = "Send the Google access token to connect the account.";
inline constexpr std::string_view kTokenMalformed = "That Google token doesn’t look right. Sign in with Google again.";
inline constexpr std::string_view kConnectionNotSaved = "We couldn’t save that Google connection. Try again.";
} // namespace texts

void register_google_connections(http::Router &router, auth::AuthService &service);

} // namespace plumdial::api
