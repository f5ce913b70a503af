// POST /auth/v1/token?grant_type=password|refresh_token|pkce
//
// password:      {email, password} → a new session.
// refresh_token: {refresh_token} → the same session with a new access token
//                and the next refresh token of its chain. A token spent
//                within the last few seconds answers with the chain's
//                current token (a retry after a lost answer); spent longer
//                ago, it ends the session: one of the two holders is not its
//                owner. A session past its lifetime is ended instead.
// pkce:          {auth_code, code_verifier} → a new session, once per code.
#include "auth/accounts.hpp"
#include "auth/crypto.hpp"
#include "auth/endpoint.hpp"
#include "auth/pkce.hpp"
#include "auth/routes.hpp"

namespace plumdial::auth {

namespace {

constexpr std::size_t kMaxTokenBytes = 512;

template <class T> const AuthError *failed(const T &field) { return std::get_if<AuthError>(&field); }

AuthResult with_session(Result<nlohmann::json, AuthError> session) {
  if (auto *error = std::get_if<AuthError>(&session)) return *error;
  return AuthReply{200, std::move(std::get<nlohmann::json>(session))};
}

AuthResult password_grant(AuthService &service, const http::Request &request, const nlohmann::json &body) {
  auto email = string_field(body, "email", 4096);
  if (auto *error = failed(email)) return *error;
  auto password = string_field(body, "password", 4096);
  if (auto *error = failed(password)) return *error;
  const auto &email_text = std::get<std::optional<std::string>>(email);
  const auto &password_text = std::get<std::optional<std::string>>(password);
  if (!email_text || email_text->empty() || !password_text || password_text->empty()) {
    return bad_request(codes::kValidationFailed, "An email address and a password are required");
  }
  auto user = check_password(service, request, *email_text, *password_text);
  if (auto *error = std::get_if<AuthError>(&user)) return *error;
  return with_session(service.start_session(std::get<storage::UserRecord>(user), "password"));
}

AuthResult refresh_grant(AuthService &service, const http::Request &request, const nlohmann::json &body) {
  if (auto refused = service.limit(service.limiter().limits().token_per_client, request.remote_address,
                                   codes::kOverRequestRateLimit);
      !refused) {
    return refused.error();
  }
  auto token = string_field(body, "refresh_token", kMaxTokenBytes);
  if (auto *error = failed(token)) return *error;
  const auto &presented = std::get<std::optional<std::string>>(token);
  if (!presented || presented->empty()) return bad_request(codes::kValidationFailed, "A refresh_token is required");

  service.sweep_if_due();
  const std::string successor = service.successor_token(*presented);
  auto outcome = service.store().rotate_refresh_token(crypto::token_digest(*presented), token_family(*presented),
                                                      crypto::token_digest(successor), service.refresh_rules());
  if (!outcome) return storage_failure(outcome.error().message);
  if (std::holds_alternative<storage::RefreshTokenUnknown>(*outcome)) {
    return bad_request(codes::kRefreshTokenNotFound, "Invalid Refresh Token: Refresh Token Not Found");
  }
  if (std::holds_alternative<storage::RefreshTokenReused>(*outcome)) {
    return bad_request(codes::kRefreshTokenAlreadyUsed, "Invalid Refresh Token: Already Used");
  }
  if (std::holds_alternative<storage::SessionExpired>(*outcome)) {
    return bad_request(codes::kSessionExpired, "Invalid Refresh Token: Session Expired");
  }
  if (const auto *reissued = std::get_if<storage::Reissued>(&*outcome)) {
    // The client lost the answer that carried the successor: it gets the
    // session's current token again, derived along the chain.
    std::string current = *presented;
    for (int i = 0; i < reissued->generations; ++i) current = service.successor_token(current);
    if (crypto::token_digest(current) != reissued->current_digest) {
      return storage_failure("a refresh-token chain doesn't follow from its tokens");
    }
    return AuthReply{200, service.session_answer(reissued->user, reissued->session, current, "password")};
  }
  const auto &rotated = std::get<storage::Rotated>(*outcome);
  return AuthReply{200, service.session_answer(rotated.user, rotated.session, successor, "password")};
}

AuthResult pkce_grant(AuthService &service, const http::Request &request, const nlohmann::json &body) {
  if (auto refused = service.limit(service.limiter().limits().token_per_client, request.remote_address,
                                   codes::kOverRequestRateLimit);
      !refused) {
    return refused.error();
  }
  auto code = string_field(body, "auth_code", kMaxTokenBytes);
  if (auto *error = failed(code)) return *error;
  auto verifier = string_field(body, "code_verifier", kMaxTokenBytes);
  if (auto *error = failed(verifier)) return *error;
  const auto &code_text = std::get<std::optional<std::string>>(code);
  const auto &verifier_text = std::get<std::optional<std::string>>(verifier);
  if (!code_text || code_text->empty() || !verifier_text || verifier_text->empty()) {
    return bad_request(codes::kValidationFailed,
                       "invalid request: both auth code and code verifier should be non-empty");
  }

  const AuthError not_found{
      404, std::string(codes::kFlowStateNotFound), "invalid flow state, no valid flow state found", {}};
  auto flow = service.store().flow_state_by_code(crypto::token_digest(*code_text));
  if (!flow) return storage_failure(flow.error().message);
  if (!*flow) return not_found;
  if (service.now() >= (*flow)->expires_at) {
    (void)service.store().take_flow_state((*flow)->id);
    return AuthError{422, std::string(codes::kFlowStateExpired), "invalid flow state, flow state has expired", {}};
  }
  // A wrong verifier leaves the code as it was: the verifier's owner may
  // still redeem it, and guessing a 256-bit verifier is hopeless.
  if (!pkce::verifier_matches(*verifier_text, (*flow)->code_challenge)) {
    return AuthError{
        403, std::string(codes::kBadCodeVerifier), "code challenge does not match previously saved code verifier", {}};
  }
  auto taken = service.store().take_flow_state((*flow)->id);
  if (!taken) return storage_failure(taken.error().message);
  if (!*taken) return not_found; // a concurrent exchange redeemed it first

  auto user = service.store().user_by_id((*flow)->user_id);
  if (!user) return storage_failure(user.error().message);
  if (!*user) return not_found;
  return with_session(service.start_session(**user, (*flow)->authentication_method));
}

} // namespace

void register_token(http::Router &router, AuthService &service) {
  route_auth(router, service, http::Method::Post, "/token",
             [&service](const http::Request &request, const nlohmann::json &body) -> AuthResult {
               auto grant = request.query_value("grant_type").value_or("");
               if (grant == "password") return password_grant(service, request, body);
               if (grant == "refresh_token") return refresh_grant(service, request, body);
               if (grant == "pkce") return pkce_grant(service, request, body);
               return bad_request(codes::kValidationFailed, "unsupported_grant_type");
             });
}

} // namespace plumdial::auth
