// E-mail links: a one-time token stored as a digest, a message in the outbox,
// and the redirect address the link leads to once followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/errors.hpp"
#include "auth/service.hpp"
#include "common/result.hpp"
#include "http/request.hpp"

namespace plumdial::auth {

// The request's redirect_to, or the service's own callback page when it has
// none. An address off the allow-list is refused, never replaced silently.
Result<std::string, AuthError> redirect_target(AuthService &service, const http::Request &request);

// The PKCE challenge a client sent with a sign-up or recovery request: empty
// when none, an error when malformed or not S256.
Result<std::string, AuthError> optional_challenge(const nlohmann::json &body);

// Creates the link and writes its mail.
Result<void, AuthError> send_link(AuthService &service, const storage::UserRecord &user, storage::LinkKind kind,
                                  std::string_view redirect_to, std::string_view code_challenge);

// Checks the e-mail sending limits for one recipient and client.
Result<void, AuthError> limit_mail(AuthService &service, const http::Request &request, std::string_view email);

} // namespace plumdial::auth
