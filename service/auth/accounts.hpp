// Creating an account and checking a password: shared by the JSON endpoints
// and the service's own sign-in page, so both apply the same rules, limits
// and timing.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "auth/errors.hpp"
#include "auth/service.hpp"
#include "common/result.hpp"
#include "http/request.hpp"

namespace plumdial::auth {

// Metadata travels inside every access token, which travels in a request
// header: at this size a token stays well within the header limits of HTTP
// servers (8 KiB a line is common, ours included).
inline constexpr std::size_t kMaxMetadataBytes = 2 * 1024;

struct NewAccount {
  std::string email; // as typed
  std::string password;
  nlohmann::json metadata = nlohmann::json::object();
  bool confirmed = false; // the address counts as confirmed from the start
};

struct AlreadyRegistered {
  storage::UserRecord user;
};

// Checks the client's sign-up limit, the address and the password, then
// hashes and stores. A taken address is no error here: the caller decides
// what it may reveal.
std::variant<storage::UserRecord, AlreadyRegistered, AuthError>
create_account(AuthService &service, const http::Request &request, const NewAccount &account);

// Checks the sign-in limits and the password. Unknown addresses and wrong
// passwords fail alike, in the same time; an address not yet confirmed is
// reported only to someone who knows the password.
Result<storage::UserRecord, AuthError> check_password(AuthService &service, const http::Request &request,
                                                      std::string_view email, std::string_view password);

// The address, normalised, or the error for one that can't be an address.
Result<std::string, AuthError> checked_email(std::string_view email);

} // namespace plumdial::auth
