// What the identity service keeps: users, their sessions and refresh-token
// chains, PKCE flows, one-time e-mail links, rate-limit counters, provider
// tokens (already encrypted by the caller) and the e-mail outbox.
//
// Secrets never reach this interface in the clear: refresh tokens, codes and
// link tokens arrive as digests (auth::crypto::token_digest), provider tokens
// as ciphertext. Times are seconds since the Unix epoch. Every operation that
// changes more than one row does so in one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"

namespace plumdial::storage {

struct UserRecord {
  std::string id;
  std::string email; // normalised
  std::string password_hash;
  std::string user_metadata = "{}"; // a JSON object
  std::optional<std::int64_t> email_confirmed_at;
  std::optional<std::int64_t> last_sign_in_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct SessionRecord {
  std::string id;
  std::string user_id;
  std::string aal = "aal1";
  std::int64_t created_at = 0;
  // What the session's refresh tokens begin with; empty for sessions from
  // before families, whose tokens carry none.
  std::string token_family;
};

// A finished PKCE sign-in waiting for its code exchange: redeemable once,
// before expires_at, with the code whose digest is code_digest and the
// verifier behind code_challenge.
struct FlowStateRecord {
  std::string id;
  std::string code_digest;
  std::string user_id;
  std::string code_challenge;
  std::string provider;              // what the client asked for: "email", "google", "apple"
  std::string authentication_method; // how the user proved it: "password", "email_confirmation"
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;
};

// A link sent by e-mail.
enum class LinkKind { Confirmation, Recovery };

struct LinkRecord {
  std::string token_digest;
  std::string user_id;
  LinkKind kind = LinkKind::Confirmation;
  std::string redirect_to;
  // A sign-up's PKCE challenge: confirming the address begins a flow with it,
  // so the client that signed up can finish signing in with its verifier.
  std::string code_challenge;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;
};

struct OutboxRecord {
  std::string id;
  std::string recipient;
  std::string subject;
  std::string file_name;
  std::int64_t created_at = 0;
};

// How a refresh is judged, in seconds since the epoch.
struct RefreshRules {
  std::int64_t now = 0;
  // A token spent less than this long ago still answers with the session's
  // current token (its client may have lost the answer that carried it).
  std::int64_t reuse_interval = 10;
  // Sessions that started at or before this can no longer be refreshed.
  std::optional<std::int64_t> started_by;
};

// The outcome of presenting a refresh token.
struct Rotated {
  SessionRecord session;
  UserRecord user;
};
// A token spent within the reuse interval: the session's current token lies
// `generations` rotations after it and has the digest `current_digest`.
// Nothing was changed.
struct Reissued {
  SessionRecord session;
  UserRecord user;
  int generations = 0;
  std::string current_digest;
};
struct RefreshTokenUnknown {};
// The token was valid once and has been replaced: whoever presents it holds a
// copy of a spent token, so the session it belongs to has been ended.
struct RefreshTokenReused {};
// The session is older than the lifetime allows; it has been ended.
struct SessionExpired {};
using RotateOutcome = std::variant<Rotated, Reissued, RefreshTokenUnknown, RefreshTokenReused, SessionExpired>;

// A change to a user's account, written in one transaction.
struct UserUpdate {
  // The new metadata from the stored one, read inside the transaction so a
  // concurrent change is never lost; nothing refuses the update. Empty: the
  // metadata stays.
  std::function<std::optional<std::string>(const std::string &stored)> merge_metadata;
  // A new password hash ends every session but keep_session_id.
  std::optional<std::string> password_hash;
  std::string keep_session_id;
};
struct UserMissing {};
struct MetadataRefused {};
using UserUpdateOutcome = std::variant<UserRecord, UserMissing, MetadataRefused>;

enum class SignOutScope { Local, Global, Others };

class AuthStore {
public:
  virtual ~AuthStore() = default;

  // Users. create_user answers false when the address is taken.
  virtual Result<bool> create_user(const UserRecord &user) = 0;
  virtual Result<std::optional<UserRecord>> user_by_email(std::string_view email) = 0;
  virtual Result<std::optional<UserRecord>> user_by_id(std::string_view id) = 0;
  virtual Result<void> update_user_metadata(std::string_view user_id, std::string_view metadata, std::int64_t now) = 0;
  virtual Result<void> confirm_email(std::string_view user_id, std::int64_t now) = 0;
  // Sets the hash and ends every session of the user except keep_session_id
  // (empty: all of them).
  virtual Result<void> set_password(std::string_view user_id, std::string_view password_hash,
                                    std::string_view keep_session_id, std::int64_t now) = 0;

  // Applies the update and answers the user as it now is.
  virtual Result<UserUpdateOutcome> update_user(std::string_view user_id, const UserUpdate &update,
                                                std::int64_t now) = 0;

  // Sessions. A new session starts its refresh-token chain with one token.
  virtual Result<void> create_session(const SessionRecord &session, std::string_view refresh_digest,
                                      std::int64_t now) = 0;
  // True while the session exists, belongs to the user and, given
  // started_by, started after it.
  virtual Result<bool> session_alive(std::string_view session_id, std::string_view user_id,
                                     std::optional<std::int64_t> started_by) = 0;
  // Spends the presented token and adds its successor to the chain; the
  // session's tokens spent a reuse interval ago or longer are forgotten.
  // `family` is the one the presented token names (empty: none): a token of a
  // live family that is not on file is a spent one.
  virtual Result<RotateOutcome> rotate_refresh_token(std::string_view presented_digest, std::string_view family,
                                                     std::string_view successor_digest, const RefreshRules &rules) = 0;
  virtual Result<void> end_sessions(std::string_view user_id, std::string_view session_id, SignOutScope scope) = 0;
  // Forgets every token spent a reuse interval ago or longer, and ends the
  // sessions that started at or before rules.started_by.
  virtual Result<void> sweep_sessions(const RefreshRules &rules) = 0;

  // PKCE flows. take_flow_state removes the flow and answers true only for
  // the one caller that removed it, so a code is redeemed at most once even
  // when two exchanges race.
  virtual Result<void> create_flow_state(const FlowStateRecord &flow) = 0;
  virtual Result<std::optional<FlowStateRecord>> flow_state_by_code(std::string_view code_digest) = 0;
  virtual Result<bool> take_flow_state(std::string_view id) = 0;

  // One-time e-mail links; take_link works as take_flow_state.
  virtual Result<void> create_link(const LinkRecord &link) = 0;
  virtual Result<std::optional<LinkRecord>> link_by_token(std::string_view token_digest) = 0;
  virtual Result<bool> take_link(std::string_view token_digest) = 0;
  // Spends a current confirmation link, confirms its user's address and, when
  // the sign-up came with a PKCE challenge, begins the flow a code redeems
  // (`flow` with the link's user and challenge filled in). All or nothing;
  // nothing answered when the link is unknown, spent, expired or a recovery
  // link, so of two callers with one link only one gets it.
  virtual Result<std::optional<LinkRecord>> confirm_with_link(std::string_view token_digest,
                                                              const FlowStateRecord &flow, std::int64_t now) = 0;
  // Spends a current recovery link, sets the password, confirms the address
  // (the link proved it) and ends every session and recovery link of the
  // user. All or nothing; false when the link is unknown, spent or expired.
  virtual Result<bool> reset_password_with_link(std::string_view token_digest, std::string_view password_hash,
                                                std::int64_t now) = 0;

  // Counts one event in the fixed window [window_start, window_start + length)
  // of `key` and answers the count including it. Windows that ended before
  // `forget_before` are dropped on the way.
  virtual Result<std::int64_t> count_event(std::string_view key, std::int64_t window_start,
                                           std::int64_t forget_before) = 0;

  // Provider tokens, sealed by the caller; an absent refresh token keeps the
  // stored one, since providers send it only on the first consent.
  virtual Result<void> save_provider_tokens(std::string_view user_id, std::string_view provider,
                                            std::string_view sealed_access_token,
                                            std::optional<std::string_view> sealed_refresh_token, std::int64_t now) = 0;
  struct SealedProviderTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
  };
  virtual Result<std::optional<SealedProviderTokens>> provider_tokens(std::string_view user_id,
                                                                      std::string_view provider) = 0;

  virtual Result<void> record_outbox(const OutboxRecord &mail) = 0;
};

} // namespace plumdial::storage
