// POST /auth/v1/logout?scope=global|local|others
//
// local ends the token's own session, others every other session of the
// user, global all of them (the default, as in the client library). Ending a
// session removes its refresh-token chain, and the bearer check refuses its
// access tokens from then on, though they have not expired.
#include "auth/endpoint.hpp"
#include "auth/routes.hpp"

namespace plumdial::auth {

void register_logout(http::Router &router, AuthService &service) {
  route_auth(router, service, http::Method::Post, "/logout",
             [&service](const http::Request &request, const nlohmann::json &) -> AuthResult {
               auto scope_text = request.query_value("scope").value_or("global");
               storage::SignOutScope scope;
               if (scope_text == "global") {
                 scope = storage::SignOutScope::Global;
               } else if (scope_text == "local") {
                 scope = storage::SignOutScope::Local;
               } else if (scope_text == "others") {
                 scope = storage::SignOutScope::Others;
               } else {
                 return bad_request(codes::kValidationFailed, "scope must be one of global, local, others");
               }
               auto holder = service.authenticate(request.header("Authorization"));
               if (auto *problem = std::get_if<TokenProblem>(&holder)) return token_error(*problem);
               const auto &claims = std::get<TokenHolder>(holder).claims;
               if (auto ended = service.store().end_sessions(claims.subject, claims.session_id, scope); !ended) {
                 return storage_failure(ended.error().message);
               }
               return AuthReply{204, nullptr};
             });
}

} // namespace plumdial::auth
