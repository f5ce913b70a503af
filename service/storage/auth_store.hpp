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

// The outcome of presenting a refresh token.
struct Rotated {
  SessionRecord session;
  UserRecord user;
};
struct RefreshTokenUnknown {};
// The token was valid once and has been replaced: whoever presents it holds a
// copy of a spent token, so the session it belongs to has been ended.
struct RefreshTokenReused {};
using RotateOutcome = std::variant<Rotated, RefreshTokenUnknown, RefreshTokenReused>;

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

  // Sessions. A new session starts its refresh-token chain with one token.
  virtual Result<void> create_session(const SessionRecord &session, std::string_view refresh_digest,
                                      std::int64_t now) = 0;
  // True while the session exists and belongs to the user.
  virtual Result<bool> session_alive(std::string_view session_id, std::string_view user_id) = 0;
  // Spends the presented token and adds its successor to the chain.
  virtual Result<RotateOutcome> rotate_refresh_token(std::string_view presented_digest,
                                                     std::string_view successor_digest, std::int64_t now) = 0;
  virtual Result<void> end_sessions(std::string_view user_id, std::string_view session_id, SignOutScope scope) = 0;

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
