/*
 * Builds the identity errors as plain AuthError values and turns them into HTTP responses in one
 * place, to_response. The shorthands fix the status, code and wording and send nothing themselves;
 * storage_failure also writes a log line when it is called.
 */
#include "auth/errors.hpp"

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "http/error_texts.hpp"

namespace plumdial::auth {

void mark_api_version(http::Response &response) {
  response.headers.set(std::string(kApiVersionHeader), std::string(kApiVersion));
  response.headers.set("Access-Control-Expose-Headers", std::string(kApiVersionHeader));
  // Identity answers can contain tokens, so no cache may keep them.
  response.headers.set("Cache-Control", "no-store");
}

http::Response to_response(const AuthError &error) {
  nlohmann::json body{{"code", error.code}, {"error_code", error.code}, {"msg", error.message}};
  // The weak_password member appears only when there are reasons, so other errors keep the
  // three-member shape.
  if (!error.weak_password_reasons.empty()) {
    body["weak_password"] = {{"reasons", error.weak_password_reasons}, {"message", error.message}};
  }
  auto response = http::json_response(error.status, body);
  mark_api_version(response);
  return response;
}

AuthError bad_request(std::string_view code, std::string_view message) {
  return AuthError{400, std::string(code), std::string(message), {}};
}

AuthError invalid_credentials() {
  return AuthError{400, std::string(codes::kInvalidCredentials), "Invalid login credentials", {}};
}

// The code also selects the text: the e-mail limit has its own message, and any other code gets
// the general one.
AuthError rate_limited(std::string_view code) {
  return AuthError{429,
                   std::string(code),
                   code == codes::kOverEmailSendRateLimit
                       ? "For security purposes, you can only request this after a while."
                       : "Request rate limit reached",
                   {}};
}

// The detail goes to the log and also to for_store_failure, which picks the client's message; the
// last argument is the general wording.
AuthError storage_failure(std::string_view detail) {
  log_line("identity storage failed: " + std::string(detail));
  return AuthError{500,
                   std::string(codes::kUnexpectedFailure),
                   std::string(http::texts::for_store_failure(detail, "Unexpected failure, please try again.")),
                   {}};
}

AuthError hasher_busy() {
  return AuthError{
      503, std::string(codes::kRequestTimeout), "Too many sign-ins at once. Please try again in a moment.", {}};
}

} // namespace plumdial::auth
