// Error answers of the identity endpoints, in the shape the Supabase Auth
// client library reads: {"code", "error_code", "msg"} and the
// X-Supabase-Api-Version header. The client takes the code from `code` only
// when the header is present (and readable across origins), otherwise from
// `error_code`, so both carry it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"

namespace plumdial::auth {

inline constexpr std::string_view kApiVersionHeader = "X-Supabase-Api-Version";
inline constexpr std::string_view kApiVersion = "2024-01-01";

struct AuthError {
  int status = 400;
  std::string code;
  std::string message;
  std::vector<std::string> weak_password_reasons; // only for weak_password
};

// The codes the client library and the web UI act on.
namespace codes {
inline constexpr std::string_view kBadJson = "bad_json";
inline constexpr std::string_view kValidationFailed = "validation_failed";
inline constexpr std::string_view kEmailAddressInvalid = "email_address_invalid";
inline constexpr std::string_view kInvalidCredentials = "invalid_credentials";
inline constexpr std::string_view kEmailNotConfirmed = "email_not_confirmed";
inline constexpr std::string_view kUserAlreadyExists = "user_already_exists";
inline constexpr std::string_view kWeakPassword = "weak_password";
inline constexpr std::string_view kCurrentPasswordRequired = "current_password_required";
inline constexpr std::string_view kCurrentPasswordMismatch = "current_password_mismatch";
inline constexpr std::string_view kOverRequestRateLimit = "over_request_rate_limit";
inline constexpr std::string_view kOverEmailSendRateLimit = "over_email_send_rate_limit";
inline constexpr std::string_view kFlowStateNotFound = "flow_state_not_found";
inline constexpr std::string_view kFlowStateExpired = "flow_state_expired";
inline constexpr std::string_view kBadCodeVerifier = "bad_code_verifier";
inline constexpr std::string_view kRefreshTokenNotFound = "refresh_token_not_found";
inline constexpr std::string_view kRefreshTokenAlreadyUsed = "refresh_token_already_used";
inline constexpr std::string_view kSessionExpired = "session_expired";
inline constexpr std::string_view kNoAuthorization = "no_authorization";
inline constexpr std::string_view kBadJwt = "bad_jwt";
inline constexpr std::string_view kSessionNotFound = "session_not_found";
inline constexpr std::string_view kUserNotFound = "user_not_found";
inline constexpr std::string_view kNoApiKey = "no_api_key";
inline constexpr std::string_view kInvalidApiKey = "invalid_api_key";
inline constexpr std::string_view kProviderDisabled = "provider_disabled";
inline constexpr std::string_view kBadOAuthCallback = "bad_oauth_callback";
inline constexpr std::string_view kUnexpectedFailure = "unexpected_failure";
inline constexpr std::string_view kRequestTimeout = "request_timeout";
} // namespace codes

// Adds the API version header (and lets cross-origin pages read it).
void mark_api_version(http::Response &response);

// The one answer an AuthError stands for, in the identity API's error shape.
http::Response to_response(const AuthError &error);

// Shorthands for the common errors.
AuthError bad_request(std::string_view code, std::string_view message);
AuthError invalid_credentials();
AuthError rate_limited(std::string_view code);
// Logs the detail and answers 500; a full disk or read-only data says so.
AuthError storage_failure(std::string_view detail);
AuthError hasher_busy();

} // namespace plumdial::auth
