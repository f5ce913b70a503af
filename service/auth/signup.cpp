// POST /auth/v1/signup {email, password, data?, code_challenge?, code_challenge_method?}
//
// Without required confirmation the account is confirmed at once and the
// answer is a session. With it, the answer is the user alone and the
// confirmation mail's link is what lets the user in; an address that is
// already registered then gets an answer of the same shape (with a made-up
// id), so the endpoint doesn't tell who has an account.
#include "auth/accounts.hpp"
#include "auth/crypto.hpp"
#include "auth/endpoint.hpp"
#include "auth/links.hpp"
#include "auth/routes.hpp"

namespace plumdial::auth {

namespace {

nlohmann::json stand_in_user(AuthService &service, std::string_view email) {
  const auto now = service.now();
  storage::UserRecord fake{crypto::random_uuid(), std::string(email), {}, "{}", std::nullopt, std::nullopt, now, now};
  auto answer = service.user_answer(fake);
  answer["identities"] = nlohmann::json::array();
  return answer;
}

AuthResult sign_up(AuthService &service, const http::Request &request, const nlohmann::json &body) {
  auto email = string_field(body, "email", 4096);
  if (auto *error = std::get_if<AuthError>(&email)) return *error;
  auto password = string_field(body, "password", 4096);
  if (auto *error = std::get_if<AuthError>(&password)) return *error;
  auto &email_text = std::get<std::optional<std::string>>(email);
  auto &password_text = std::get<std::optional<std::string>>(password);
  if (!email_text || email_text->empty()) return bad_request(codes::kValidationFailed, "An email address is required");
  if (!password_text || password_text->empty()) {
    return bad_request(codes::kValidationFailed, "Signup requires a valid password");
  }
  auto redirect = redirect_target(service, request);
  if (auto *error = std::get_if<AuthError>(&redirect)) return *error;
  auto challenge = optional_challenge(body);
  if (auto *error = std::get_if<AuthError>(&challenge)) return *error;

  NewAccount account{*email_text, *password_text, nlohmann::json::object(),
                     !service.settings().require_email_confirmation};
  if (auto data = body.find("data"); data != body.end() && !data->is_null()) account.metadata = *data;

  const bool confirm = service.settings().require_email_confirmation;
  if (confirm) {
    // Limits first, so that a refusal looks the same whether or not the
    // address has an account.
    auto normalized = checked_email(*email_text);
    if (auto *error = std::get_if<AuthError>(&normalized)) return *error;
    if (auto refused = limit_mail(service, request, std::get<std::string>(normalized)); !refused)
      return refused.error();
  }

  auto created = create_account(service, request, account);
  if (auto *error = std::get_if<AuthError>(&created)) return *error;
  if (auto *taken = std::get_if<AlreadyRegistered>(&created)) {
    if (!confirm) return AuthError{422, std::string(codes::kUserAlreadyExists), "User already registered", {}};
    if (!taken->user.email_confirmed_at) {
      if (auto failed = send_link(service, taken->user, storage::LinkKind::Confirmation,
                                  std::get<std::string>(redirect), std::get<std::string>(challenge));
          !failed) {
        return failed.error();
      }
    }
    return AuthReply{200, stand_in_user(service, taken->user.email)};
  }

  const auto &user = std::get<storage::UserRecord>(created);
  if (confirm) {
    if (auto failed = send_link(service, user, storage::LinkKind::Confirmation, std::get<std::string>(redirect),
                                std::get<std::string>(challenge));
        !failed) {
      return failed.error();
    }
    return AuthReply{200, service.user_answer(user)};
  }
  auto session = service.start_session(user, "password");
  if (auto *error = std::get_if<AuthError>(&session)) return *error;
  return AuthReply{200, std::get<nlohmann::json>(session)};
}

} // namespace

void register_signup(http::Router &router, AuthService &service) {
  route_auth(
      router, service, http::Method::Post, "/signup",
      [&service](const http::Request &request, const nlohmann::json &body) { return sign_up(service, request, body); });
}

} // namespace plumdial::auth
