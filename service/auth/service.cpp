/*
 * Implements the core that the endpoints share: starting sessions, checking bearer tokens, issuing
 * one-time codes, and applying rate limits and password rules. start_session stores a session with
 * the digest of its refresh token, then session_answer signs the access token and builds the
 * reply. authenticate goes the other way, from the header through the signature to the stored
 * session. Times are whole seconds, and one set of refresh rules decides session age for both
 * token checks and sweeps.
 */
#include "auth/service.hpp"

#include "auth/accounts.hpp"

#include <chrono>
#include <ctime>

#include "auth/credentials.hpp"
#include "auth/crypto.hpp"
#include "common/utc_text.hpp"

namespace plumdial::auth {

namespace {

// Parsing runs with exceptions off, so broken text yields a discarded value; that, like an array
// or a number, fails is_object and becomes an empty object.
nlohmann::json metadata_of(const storage::UserRecord &user) {
  auto metadata = nlohmann::json::parse(user.user_metadata, nullptr, false);
  return metadata.is_object() ? metadata : nlohmann::json::object();
}

// What the access token carries of the metadata: all of it, unless an
// account from before the limit holds more than a token can carry in a
// header — then none (the session's user object still has it), so the
// account is never locked out by its own tokens.
nlohmann::json token_metadata(const storage::UserRecord &user) {
  auto metadata = metadata_of(user);
  return metadata.dump().size() <= kMaxMetadataBytes ? metadata : nlohmann::json::object();
}

nlohmann::json optional_time(const std::optional<std::int64_t> &seconds) {
  return seconds ? nlohmann::json(iso8601(*seconds)) : nlohmann::json(nullptr);
}

// The inner braces around a single string make an array, so "providers" comes out as ["email"].
nlohmann::json app_metadata() { return {{"provider", "email"}, {"providers", {"email"}}}; }

} // namespace

std::int64_t system_clock_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string iso8601(std::int64_t seconds) { return format_utc(seconds, "%Y-%m-%dT%H:%M:%SZ"); }

// The later members read settings_, not the moved-from parameter, so settings_ has to be declared
// before them in the class. successor_key_ is derived from the signing secret, so changing that
// secret also changes every successor token.
AuthService::AuthService(storage::AuthStore &store, PasswordHasher &hasher, AuthSettings settings, Clock clock)
    : store_(store), hasher_(hasher), settings_(std::move(settings)), clock_(std::move(clock)),
      limiter_(store, settings_.rate_limits, settings_.rate_limits_enabled),
      outbox_(store, settings_.outbox_dir, settings_.mail_relay),
      redirects_(RedirectPolicy::standard(settings_.own_origins)),
      successor_key_(crypto::hmac_sha256(settings_.jwt_secret, "plumdial refresh-token successor key")) {
  sweep_if_due();
}

// The part before the first dot: "fam.abc" gives "fam", and a token without a dot gives an empty
// view. The result points into the argument and must not outlive it.
std::string_view token_family(std::string_view refresh_token) {
  const auto dot = refresh_token.find('.');
  return dot == std::string_view::npos ? std::string_view() : refresh_token.substr(0, dot);
}

// started_by is the cutoff for a session's start: at time 1000 with a lifetime of 100 it is 900.
// Without a configured lifetime it stays empty and age ends no session.
storage::RefreshRules AuthService::refresh_rules() const {
  const auto at = now();
  storage::RefreshRules rules{at, settings_.refresh_reuse_seconds, std::nullopt};
  if (settings_.session_lifetime_seconds) rules.started_by = at - *settings_.session_lifetime_seconds;
  return rules;
}

// Computed, not random: the same token gives the same successor each time, so it can be derived
// again without having been stored. The HMAC covers the whole token, and the family prefix is
// carried over to keep the chain recognizable.
std::string AuthService::successor_token(std::string_view token) const {
  const auto family = token_family(token);
  const auto next = crypto::base64url(crypto::hmac_sha256(successor_key_, token));
  return family.empty() ? next : std::string(family) + "." + next;
}

// The next due time is claimed before the work starts, so a sweep that fails is logged and tried
// again only after a full interval.
void AuthService::sweep_if_due() {
  const auto at = now();
  auto due = next_sweep_.load();
  // One caller per interval sweeps; the others go on at once.
  if (at < due || !next_sweep_.compare_exchange_strong(due, at + kSweepIntervalSeconds)) return;
  auto rules = refresh_rules();
  // Moves the cutoff back so that sessions past their lifetime stay stored a while longer: with a
  // cutoff of 900 and 10 seconds kept, the sweep uses 890.
  if (rules.started_by) *rules.started_by -= kExpiredSessionKeptSeconds;
  if (auto swept = store_.sweep_sessions(rules); !swept) storage_failure(swept.error().message);
}

nlohmann::json AuthService::user_answer(const storage::UserRecord &user) const {
  const auto confirmed = optional_time(user.email_confirmed_at);
  nlohmann::json identity{
      {"identity_id", user.id},
      {"id", user.id},
      {"user_id", user.id},
      {"identity_data",
       {{"sub", user.id}, {"email", user.email}, {"email_verified", user.email_confirmed_at.has_value()}}},
      {"provider", "email"},
      {"email", user.email},
      {"last_sign_in_at", optional_time(user.last_sign_in_at)},
      {"created_at", iso8601(user.created_at)},
      {"updated_at", iso8601(user.updated_at)},
  };
  return {
      {"id", user.id},
      {"aud", "authenticated"},
      {"role", "authenticated"},
      {"email", user.email},
      {"email_confirmed_at", confirmed},
      {"confirmed_at", confirmed},
      {"phone", ""},
      {"last_sign_in_at", optional_time(user.last_sign_in_at)},
      {"app_metadata", app_metadata()},
      {"user_metadata", metadata_of(user)},
      {"identities", nlohmann::json::array({identity})},
      {"created_at", iso8601(user.created_at)},
      {"updated_at", iso8601(user.updated_at)},
      {"is_anonymous", false},
  };
}

// The token and the user object may differ: the token takes token_metadata, which can be empty for
// oversized metadata, while the user object carries it in full. The "amr" timestamp is the
// session's start, so it doesn't move when a later token is issued for the same session.
nlohmann::json AuthService::session_answer(const storage::UserRecord &user, const storage::SessionRecord &session,
                                           const std::string &refresh_token, std::string_view method) {
  // Read once, so that the issue time and the expiry derive from the same instant.
  const auto issued = now();
  jwt::Claims claims{user.id,
                     session.id,
                     user.email,
                     "authenticated",
                     session.aal,
                     issued,
                     issued + jwt::kAccessTokenLifetime.count()};
  const nlohmann::json extra{
      {"iss", settings_.site_origin + "/auth/v1"},
      {"aud", "authenticated"},
      {"phone", ""},
      {"app_metadata", app_metadata()},
      {"user_metadata", token_metadata(user)},
      {"amr", nlohmann::json::array({{{"method", method}, {"timestamp", session.created_at}}})},
      {"is_anonymous", false},
  };
  return {
      {"access_token", jwt::sign(claims, settings_.jwt_secret, extra)},
      {"token_type", "bearer"},
      {"expires_in", jwt::kAccessTokenLifetime.count()},
      {"expires_at", claims.expires_at},
      {"refresh_token", refresh_token},
      {"user", user_answer(user)},
  };
}

Result<nlohmann::json, AuthError> AuthService::start_session(const storage::UserRecord &user, std::string_view method) {
  sweep_if_due();
  const auto started = now();
  storage::SessionRecord session{crypto::random_uuid(), user.id, "aal1", started, crypto::random_token(16)};
  // The family comes first because token_family cuts at the first dot.
  const std::string refresh_token = session.token_family + "." + crypto::random_token();
  // The store gets only the digest; the token itself leaves in the answer and can't be read back.
  if (auto created = store_.create_session(session, crypto::token_digest(refresh_token), started); !created) {
    return storage_failure(created.error().message);
  }
  // The caller's record predates this sign-in, so a copy carries the new time into the answer.
  auto signed_in = user;
  signed_in.last_sign_in_at = started;
  return session_answer(signed_in, session, refresh_token, method);
}

Result<TokenHolder, TokenProblem> AuthService::authenticate(std::optional<std::string_view> authorization) {
  if (!authorization) return TokenProblem::Missing;
  std::string_view value = *authorization;
  constexpr std::string_view kScheme = "bearer ";
  // The scheme with its space is 7 characters, so a bare "Bearer " counts as Missing, as does
  // another scheme such as Basic.
  if (value.size() <= kScheme.size() || !http::equals_ignoring_case(value.substr(0, kScheme.size()), kScheme)) {
    return TokenProblem::Missing;
  }
  value.remove_prefix(kScheme.size());
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (value.empty()) return TokenProblem::Missing;

  auto verified = jwt::verify(value, settings_.jwt_secret, now());
  if (auto *failure = std::get_if<jwt::Failure>(&verified)) {
    switch (*failure) {
    case jwt::Failure::Expired: return TokenProblem::Expired;
    case jwt::Failure::Malformed: return TokenProblem::Malformed;
    default: return TokenProblem::Forged;
    }
  }
  auto &claims = std::get<jwt::Claims>(verified);
  // A valid signature isn't enough: the session must still exist for this subject and be within
  // its lifetime, so signing out takes effect before the access token expires.
  auto alive = store_.session_alive(claims.session_id, claims.subject, refresh_rules().started_by);
  if (!alive) {
    storage_failure(alive.error().message);
    // Kept apart from Revoked so that a storage fault isn't taken for an ended session.
    return TokenProblem::StoreFailed;
  }
  if (!*alive) return TokenProblem::Revoked;
  return TokenHolder{std::move(claims)};
}

Result<std::string, AuthError> AuthService::issue_code(const storage::UserRecord &user, std::string_view challenge,
                                                       std::string_view provider, std::string_view method) {
  const auto issued = now();
  const std::string code = crypto::random_uuid();
  // Only the code's digest is stored, with the challenge and an expiry; the plain code goes to the
  // caller alone.
  storage::FlowStateRecord flow{
      crypto::random_uuid(), crypto::token_digest(code), user.id, std::string(challenge),
      std::string(provider), std::string(method),        issued,  issued + kCodeLifetimeSeconds};
  if (auto created = store_.create_flow_state(flow); !created) return storage_failure(created.error().message);
  return code;
}

Result<void, AuthError> AuthService::limit(const RateRule &rule, std::string_view subject, std::string_view code) {
  auto admitted = limiter_.admit(rule, subject, now());
  // When the limiter can't reach a verdict the request is refused, with the storage error instead
  // of the caller's rate-limit code.
  if (!admitted) return storage_failure(admitted.error().message);
  if (!*admitted) return rate_limited(code);
  return {};
}

// The first failing check decides the answer. Only the strength check, which runs last, returns
// kWeakPassword and a list of reasons; callers tell the cases apart by that code.
Result<void, AuthError> AuthService::check_new_password(std::string_view password) const {
  if (password_too_long(password)) {
    return bad_request(codes::kValidationFailed, kPasswordTooLong);
  }
  if (!password_characters(password)) {
    return bad_request(codes::kValidationFailed, "Password must be valid UTF-8 text.");
  }
  if (auto weak = weak_password(password)) {
    return AuthError{422, std::string(codes::kWeakPassword), weak->message, weak->reasons};
  }
  return {};
}

} // namespace plumdial::auth
