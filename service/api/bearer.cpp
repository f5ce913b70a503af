/*
 * Puts a guard on the router's /api/ prefix that turns the Authorization header into either a
 * refusal or a known caller. The guard captures the auth service by reference, so the service must
 * outlive the router. Returning a response ends the request there, and returning nullopt lets it
 * go on.
 */
#include "api/bearer.hpp"

#include "http/error_texts.hpp"

namespace plumdial::api {

namespace {

http::Response unauthorized(std::string_view sentence, bool invalid_token) {
  auto response = http::error_response(401, sentence);
  response.headers.set("WWW-Authenticate", invalid_token ? "Bearer error=\"invalid_token\"" : "Bearer");
  response.headers.set("Cache-Control", "no-store");
  return response;
}

} // namespace

void require_bearer(http::Router &router, auth::AuthService &service) {
  router.guard(std::string(kApiPrefix), [&service](http::Request &request) -> std::optional<http::Response> {
    auto holder = service.authenticate(request.header("Authorization"));
    if (auto *problem = std::get_if<auth::TokenProblem>(&holder)) {
      switch (*problem) {
      case auth::TokenProblem::Missing: return unauthorized(texts::kSignInNeeded, false);
      case auth::TokenProblem::Expired: return unauthorized(texts::kSessionExpired, true);
      case auth::TokenProblem::Revoked: return unauthorized(texts::kSessionEnded, true);
      // A failing store says nothing about the token, so this answers 500 without a challenge.
      case auth::TokenProblem::StoreFailed: return http::error_response(500, http::texts::kInternal);
      default: return unauthorized(texts::kSessionInvalid, true);
      }
    }
    const auto &claims = std::get<auth::TokenHolder>(holder).claims;
    request.caller = http::Caller{claims.subject, claims.session_id, claims.email};
    return std::nullopt;
  });
}

} // namespace plumdial::api
