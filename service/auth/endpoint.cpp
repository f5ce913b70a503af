/*
 * Wraps each identity handler in the same steps and turns its outcome into an HTTP response. A
 * request passes the key check, then body parsing, and only then reaches the handler, which is
 * given a JSON object in every case. Refusals along the way leave through to_response and
 * successes through reply_answer, so both get the version headers. string_field and token_error
 * give handlers matching errors for body members and bearer tokens.
 */
#include "auth/endpoint.hpp"

#include "auth/crypto.hpp"
#include "http/json_route.hpp"

namespace plumdial::auth {

// An empty header counts as missing, so it gets no_api_key and not invalid_api_key. The
// default-constructed Result at the end stands for success.
Result<void, AuthError> check_api_key(const http::Request &request, std::string_view publishable_key) {
  auto key = request.header("apikey");
  if (!key || key->empty()) {
    return AuthError{401, std::string(codes::kNoApiKey), "No API key found in request", {}};
  }
  if (!crypto::equal_constant_time(*key, publishable_key)) {
    return AuthError{401, std::string(codes::kInvalidApiKey), "Invalid API key", {}};
  }
  return {};
}

namespace {

http::Response reply_answer(const AuthReply &reply) {
  http::Response response;
  // A 204 must not carry a body, so reply.body is left out and json_response is bypassed.
  if (reply.status == 204) {
    response.status = 204;
  } else {
    response = http::json_response(reply.status, reply.body);
  }
  mark_api_version(response);
  return response;
}

} // namespace

void route_auth(http::Router &router, AuthService &service, http::Method method, std::string_view path,
                AuthHandler handler) {
  // The route holds service by reference, so the service must outlive the router's use of it; the
  // handler is moved into the closure and lives with the route.
  router.add(method, std::string(kPrefix) + std::string(path),
             [&service, handler = std::move(handler)](const http::Request &request) -> http::Response {
               if (auto refused = check_api_key(request, service.settings().publishable_key); !refused) {
                 return to_response(refused.error());
               }
               // The client library sends some POSTs (sign-out) with no body
               // at all: that reads as an empty object here.
               if (request.body.empty() && request.form_parts.empty()) {
                 auto result = handler(request, nlohmann::json::object());
                 if (auto *error = std::get_if<AuthError>(&result)) return to_response(*error);
                 return reply_answer(std::get<AuthReply>(result));
               }
               auto body = http::read_json_body(request);
               if (auto *bad = std::get_if<http::JsonError>(&body)) {
                 // The reader's status is passed on unchanged and also picks the code: 400 becomes
                 // bad_json, any other status validation_failed.
                 const bool unreadable = bad->status == 400;
                 return to_response(
                     AuthError{bad->status,
                               std::string(unreadable ? codes::kBadJson : codes::kValidationFailed),
                               unreadable ? "Could not parse request body as JSON" : "Send the request body as JSON.",
                               {}});
               }
               const auto &json = std::get<nlohmann::json>(body);
               // A literal null is let through and becomes an empty object below, while arrays,
               // strings and numbers are refused, so handlers can look up members without checking
               // the type first.
               if (!json.is_null() && !json.is_object()) {
                 return to_response(bad_request(codes::kBadJson, "The request body must be a JSON object"));
               }
               auto result = handler(request, json.is_null() ? nlohmann::json::object() : json);
               if (auto *error = std::get_if<AuthError>(&result)) return to_response(*error);
               return reply_answer(std::get<AuthReply>(result));
             });
}

Result<std::optional<std::string>, AuthError> string_field(const nlohmann::json &body, const char *name,
                                                           std::size_t max_bytes) {
  auto it = body.find(name);
  // Absent and null give the same empty optional, so a caller can't tell them apart; an empty
  // string comes back as a present value.
  if (it == body.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return bad_request(codes::kValidationFailed, std::string(name) + " must be a string");
  }
  auto value = it->get<std::string>();
  // The limit is in bytes, not characters, and a value of exactly max_bytes passes.
  if (value.size() > max_bytes) {
    return bad_request(codes::kValidationFailed, std::string(name) + " is too long");
  }
  return std::optional<std::string>(std::move(value));
}

// Only a missing token gives 401; a token that was sent but refused gives 403. StoreFailed is a
// server fault, so it goes through storage_failure, which also logs it. Problems without a case of
// their own get the general bad_jwt answer.
AuthError token_error(TokenProblem problem) {
  switch (problem) {
  case TokenProblem::Missing:
    return AuthError{401, std::string(codes::kNoAuthorization), "This endpoint requires a valid Bearer token", {}};
  case TokenProblem::Expired: return AuthError{403, std::string(codes::kBadJwt), "invalid JWT: token is expired", {}};
  case TokenProblem::Revoked:
    return AuthError{
        403, std::string(codes::kSessionNotFound), "Session from session_id claim in JWT does not exist", {}};
  case TokenProblem::StoreFailed: return storage_failure("checking a session");
  default: return AuthError{403, std::string(codes::kBadJwt), "invalid JWT: unable to parse or verify signature", {}};
  }
}

} // namespace plumdial::auth
