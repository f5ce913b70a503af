// The identity service's shared state and the operations several endpoint
// families use: issuing sessions, describing users, reading the caller's
// access token. The endpoint files (signup.cpp, token.cpp, …) hold the rest.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/errors.hpp"
#include "auth/jwt.hpp"
#include "auth/mail_relay.hpp"
#include "auth/mail.hpp"
#include "auth/passwords.hpp"
#include "auth/rate_limit.hpp"
#include "auth/redirects.hpp"
#include "common/result.hpp"
#include "http/request.hpp"
#include "storage/auth_store.hpp"

namespace plumdial::auth {

inline constexpr std::int64_t kCodeLifetimeSeconds = 5 * 60;
inline constexpr std::int64_t kConfirmationLinkLifetimeSeconds = 24 * 3600;
inline constexpr std::int64_t kRecoveryLinkLifetimeSeconds = 3600;
// How long a spent refresh token still answers with its session's current
// one: a client that lost the answer to a refresh retries within seconds.
inline constexpr std::int64_t kDefaultRefreshReuseSeconds = 10;
// How often spent tokens and expired sessions are swept from the store.
inline constexpr std::int64_t kSweepIntervalSeconds = 3600;
// An expired session is kept this long past its end (without its spent
// tokens), so a client coming back in that time learns that it expired
// rather than that its token is unknown; GoTrue keeps them as long.
inline constexpr std::int64_t kExpiredSessionKeptSeconds = 3 * 24 * 3600;

struct AuthSettings {
  std::string publishable_key;
  std::string jwt_secret;
  std::string seal_key;
  bool require_email_confirmation = false;
  bool rate_limits_enabled = true;
  RateLimits rate_limits;
  // The origin links in e-mails point at ("http://127.0.0.1:47821"), and
  // every origin the service answers on (its pages are valid redirects).
  std::string site_origin;
  std::vector<std::string> own_origins;
  std::filesystem::path outbox_dir;
  std::optional<MailRelay> mail_relay; // none: mail goes to the outbox folder
  std::int64_t refresh_reuse_seconds = kDefaultRefreshReuseSeconds;
  // How long a session lasts from its sign-in; none: until it is signed out.
  std::optional<std::int64_t> session_lifetime_seconds;
  // The browser sign-ins this deployment really has ("google", "apple");
  // none by default: the app then offers e-mail and password only.
  std::vector<std::string> sign_in_providers;

  bool offers(std::string_view provider) const {
    return std::find(sign_in_providers.begin(), sign_in_providers.end(), provider) != sign_in_providers.end();
  }
};

// Every browser sign-in a deployment can turn on.
inline constexpr std::string_view kSignInProviders[] = {"google", "apple"};

// Seconds since the Unix epoch. Tests pass their own clock to reach expiry.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_seconds();

// "2026-09-28T07:00:00Z".
std::string iso8601(std::int64_t seconds);

// Who a valid access token speaks for.
struct TokenHolder {
  jwt::Claims claims;
};

enum class TokenProblem { Missing, Malformed, Forged, Expired, Revoked, StoreFailed };

class AuthService {
public:
  AuthService(storage::AuthStore &store, PasswordHasher &hasher, AuthSettings settings,
              Clock clock = system_clock_seconds);

  storage::AuthStore &store() { return store_; }
  PasswordHasher &hasher() { return hasher_; }
  const AuthSettings &settings() const { return settings_; }
  RateLimiter &limiter() { return limiter_; }
  Outbox &outbox() { return outbox_; }
  const RedirectPolicy &redirects() const { return redirects_; }
  std::int64_t now() const { return clock_(); }

  // A new session for the user with its first refresh token, answered in the
  // client library's session shape.
  Result<nlohmann::json, AuthError> start_session(const storage::UserRecord &user, std::string_view method);
  // The session answer for an existing session with a fresh access token.
  nlohmann::json session_answer(const storage::UserRecord &user, const storage::SessionRecord &session,
                                const std::string &refresh_token, std::string_view method);

  nlohmann::json user_answer(const storage::UserRecord &user) const;

  // Checks "Authorization: Bearer <token>": signature, expiry, and that its
  // session still exists and is within its lifetime.
  Result<TokenHolder, TokenProblem> authenticate(std::optional<std::string_view> authorization);

  // Records a PKCE sign-in and answers its one-time code.
  Result<std::string, AuthError> issue_code(const storage::UserRecord &user, std::string_view challenge,
                                            std::string_view provider, std::string_view method);

  // Checks the per-rule limits; the first refusal wins.
  Result<void, AuthError> limit(const RateRule &rule, std::string_view subject, std::string_view code);

  // The answer for a weak password, or nothing.
  Result<void, AuthError> check_new_password(std::string_view password) const;

  // How refreshes are judged now.
  storage::RefreshRules refresh_rules() const;
  // The refresh token that follows `token` in its session's chain. Derived,
  // not drawn, so that a token presented again within the reuse interval can
  // be answered with its successor, which the store keeps only as a digest.
  std::string successor_token(std::string_view token) const;
  // Forgets spent refresh tokens and expired sessions, at most once an
  // interval (at start, then as sign-ins and refreshes come by).
  void sweep_if_due();

private:
  storage::AuthStore &store_;
  PasswordHasher &hasher_;
  AuthSettings settings_;
  Clock clock_;
  RateLimiter limiter_;
  Outbox outbox_;
  RedirectPolicy redirects_;
  std::string successor_key_;
  std::atomic<std::int64_t> next_sweep_{std::numeric_limits<std::int64_t>::min()};
};

// The family a refresh token names: what comes before its first '.', empty
// for tokens from before families.
std::string_view token_family(std::string_view refresh_token);

} // namespace plumdial::auth
