// GET /auth/v1/user: the user behind the bearer token.
// PUT /auth/v1/user {data?, password?}: merges `data` into the user's
// metadata (a null value removes a key) and changes the password; a new
// password ends the user's other sessions.
#include "auth/accounts.hpp"
#include "auth/endpoint.hpp"
#include "auth/routes.hpp"

namespace plumdial::auth {

namespace {

// The stored metadata with `data` merged in at the top level (a null value
// removes its key), or nothing when the result is over the size limit.
std::optional<std::string> merge_metadata(const std::string &stored, const nlohmann::json &data) {
  auto merged = nlohmann::json::parse(stored, nullptr, false);
  if (!merged.is_object()) merged = nlohmann::json::object();
  for (const auto &[key, value] : data.items()) {
    if (value.is_null()) {
      merged.erase(key);
    } else {
      merged[key] = value;
    }
  }
  auto text = merged.dump();
  if (text.size() > kMaxMetadataBytes) return std::nullopt;
  return text;
}

// The caller's user, or the error the client library expects.
Result<storage::UserRecord, AuthError> token_user(AuthService &service, const http::Request &request,
                                                  std::string *session_id = nullptr) {
  auto holder = service.authenticate(request.header("Authorization"));
  if (auto *problem = std::get_if<TokenProblem>(&holder)) return token_error(*problem);
  const auto &claims = std::get<TokenHolder>(holder).claims;
  auto user = service.store().user_by_id(claims.subject);
  if (!user) return storage_failure(user.error().message);
  if (!*user) return AuthError{404, std::string(codes::kUserNotFound), "User from sub claim in JWT does not exist", {}};
  if (session_id) *session_id = claims.session_id;
  return **user;
}

AuthResult update_user(AuthService &service, const http::Request &request, const nlohmann::json &body) {
  std::string session_id;
  auto found = token_user(service, request, &session_id);
  if (auto *error = std::get_if<AuthError>(&found)) return *error;
  auto user = std::get<storage::UserRecord>(found);

  if (auto email = body.find("email"); email != body.end() && !email->is_null()) {
    if (!email->is_string() || email->get<std::string>().size() > 4096) {
      return bad_request(codes::kValidationFailed, "email must be a string");
    }
    auto normalized = checked_email(email->get<std::string>());
    if (auto *error = std::get_if<AuthError>(&normalized)) return *error;
    if (std::get<std::string>(normalized) != user.email) {
      return AuthError{422, std::string(codes::kValidationFailed), "Changing the email address isn’t supported", {}};
    }
  }

  storage::UserUpdate update;
  const AuthError too_large = bad_request(codes::kValidationFailed, "User metadata must be at most 2 KiB");
  if (auto data = body.find("data"); data != body.end() && !data->is_null()) {
    if (!data->is_object()) return bad_request(codes::kValidationFailed, "data must be a JSON object");
    // The merge runs again on the stored metadata inside the write, so an
    // update that lands in between is kept; this first run refuses early.
    update.merge_metadata = [data = *data](const std::string &stored) { return merge_metadata(stored, data); };
    if (!update.merge_metadata(user.user_metadata)) return too_large;
  }

  auto password = string_field(body, "password", 4096);
  if (auto *error = std::get_if<AuthError>(&password)) return *error;
  if (const auto &text = std::get<std::optional<std::string>>(password)) {
    // A new password needs the current one, checked with the limits and the
    // cost of a sign-in: an access token alone (one leaked from a log, an
    // hour's worth) must not be enough to take the account, and guessing is
    // no cheaper here than at the sign-in form.
    auto current = string_field(body, "current_password", 4096);
    if (auto *error = std::get_if<AuthError>(&current)) return *error;
    const auto &current_text = std::get<std::optional<std::string>>(current);
    if (!current_text || current_text->empty()) {
      return bad_request(codes::kCurrentPasswordRequired, "Current password required when setting new password.");
    }
    auto checked = check_password(service, request, user.email, *current_text);
    if (auto *error = std::get_if<AuthError>(&checked)) {
      if (error->code != codes::kInvalidCredentials) return *error;
      return bad_request(codes::kCurrentPasswordMismatch, "Current password does not match.");
    }
    if (auto weak = service.check_new_password(*text); !weak) return weak.error();
    update.password_hash = service.hasher().hash(*text);
    if (!update.password_hash) return hasher_busy();
    update.keep_session_id = session_id;
  }

  if (!update.merge_metadata && !update.password_hash) return AuthReply{200, service.user_answer(user)};
  auto saved = service.store().update_user(user.id, update, service.now());
  if (!saved) return storage_failure(saved.error().message);
  if (std::holds_alternative<storage::MetadataRefused>(*saved)) return too_large;
  if (std::holds_alternative<storage::UserMissing>(*saved)) {
    return AuthError{404, std::string(codes::kUserNotFound), "User from sub claim in JWT does not exist", {}};
  }
  return AuthReply{200, service.user_answer(std::get<storage::UserRecord>(*saved))};
}

} // namespace

void register_user(http::Router &router, AuthService &service) {
  route_auth(router, service, http::Method::Get, "/user",
             [&service](const http::Request &request, const nlohmann::json &) -> AuthResult {
               auto user = token_user(service, request);
               if (auto *error = std::get_if<AuthError>(&user)) return *error;
               return AuthReply{200, service.user_answer(std::get<storage::UserRecord>(user))};
             });
  route_auth(router, service, http::Method::Put, "/user",
             [&service](const http::Request &request, const nlohmann::json &body) {
               return update_user(service, request, body);
             });
}

} // namespace plumdial::auth
