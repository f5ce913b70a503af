// OAuth 2.0 for installed apps with Google: the consent address (PKCE S256,
// offline access), the code exchange and refreshing an access token, and the
// account's e-mail address. The tokens of an account travel sealed as one
// JSON text; nothing here logs a token.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "connections/connector.hpp"

namespace plumdial::connections::google {

// The deployment's Google client and where Google's endpoints live (the
// real addresses unless a test points them elsewhere).
struct Settings {
  std::string client_id;
  std::string client_secret;
  std::string accounts_url = "https://accounts.google.com"; // the consent page
  std::string oauth_url = "https://oauth2.googleapis.com";  // the token endpoint
  std::string api_url = "https://www.googleapis.com";       // Calendar API and userinfo
};

// The client secret from the first line of its file. A file that other
// users may read (or write) is refused: whoever reads the secret can pose as
// this deployment to Google and collect the consents meant for it.
Result<std::string> read_client_secret(const std::filesystem::path &file);

struct Tokens {
  std::string access_token;
  std::string refresh_token;   // empty: Google gave none; the account lasts as long as the access token
  std::int64_t expires_at = 0; // Unix seconds; 0: not known, used until Google refuses it
};

// The text an account's sealed secret holds, and back. Nothing for text that
// isn't such a record.
std::string tokens_text(const Tokens &tokens);
std::optional<Tokens> tokens_from_text(const std::string &text);

// Space-separated: the identity scopes (for the e-mail address), the
// calendar scopes the connector's calls need, and Drive's per-file scope
// when `drive`.
std::string scopes(bool drive);

std::string consent_url(const Settings &settings, const std::string &redirect_uri, const std::string &state,
                        const std::string &code_challenge, bool drive);

struct Grant {
  Tokens tokens;
  std::string email; // from the id token, when Google sent one
};

// Unauthorized when Google refuses the code, Unreachable when it can't be
// asked.
Outcome<Grant> exchange_code(const Settings &settings, const std::string &code, const std::string &verifier,
                             const std::string &redirect_uri, std::int64_t now);
// A refused refresh token (invalid_grant: revoked, expired, or the user
// took the access back) is Unauthorized: only connecting again helps. The
// refresh token stays the one given unless Google sends a new one.
Outcome<Tokens> refresh(const Settings &settings, const std::string &refresh_token, std::int64_t now);

// The account's address from the userinfo endpoint.
Outcome<std::string> account_email(const Settings &settings, const std::string &access_token);

// The `email` claim of an id token received straight from the token endpoint
// over TLS, where OpenID Connect lets the client take it without checking
// its signature. Empty when it has none.
std::string email_of_id_token(const std::string &id_token);

std::int64_t unix_now();

} // namespace plumdial::connections::google
