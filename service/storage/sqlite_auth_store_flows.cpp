// The auth store's sign-in flows: code flow states, the one-time links sent
// by mail and the outbox they go through, and the counts rate limits keep.
#include <sqlite3.h>

#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

namespace {

// Any kind but Recovery is stored as "confirmation", and link_by_token reads the text back by the
// same rule, so a new kind has to be handled in both places.
std::string_view link_kind_name(LinkKind kind) { return kind == LinkKind::Recovery ? "recovery" : "confirmation"; }

// Columns must arrive in the order token_digest, user_id, kind, redirect_to, code_challenge,
// created_at, expires_at. Column 2 is skipped because the caller has already decoded the kind or
// filtered by it.
LinkRecord read_link(const sqlite::Row &row, LinkKind kind) {
  return LinkRecord{row.text(0), row.text(1), kind, row.text(3), row.text(4), row.integer(5), row.integer(6)};
}

} // namespace

// Takes the lock and leaves the rest to write_flow_state, which confirm_with_link calls with the
// lock already held.
Result<void> SqliteStore::create_flow_state(const FlowStateRecord &flow) {
  std::lock_guard lock(mutex_);
  return write_flow_state(flow);
}

// The caller must hold mutex_. Called from confirm_with_link, the sweep and the insert belong to
// that method's transaction; create_flow_state opens none.
Result<void> SqliteStore::write_flow_state(const FlowStateRecord &flow) {
  // Expired flows nobody redeemed go when new ones arrive.
  auto sweep = statement("DELETE FROM flow_states WHERE expires_at < ?1");
  if (!sweep) return sweep.error();
  // The cutoff follows the new flow's created_at, not a clock read here. With created_at 200000,
  // rows that expired before 113600 go and later ones stay.
  if (auto done = (*sweep)->bind(1, flow.created_at - 86400).run(); !done) return done;
  auto insert = statement("INSERT INTO flow_states (id, code_digest, user_id, code_challenge, provider,"
                          " authentication_method, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return insert.error();
  return (*insert)
      ->bind(1, flow.id)
      .bind(2, flow.code_digest)
      .bind(3, flow.user_id)
      .bind(4, flow.code_challenge)
      .bind(5, flow.provider)
      .bind(6, flow.authentication_method)
      .bind(7, flow.created_at)
      .bind(8, flow.expires_at)
      .run();
}

// Expiry is not part of the match, so a flow that has expired but is not yet swept still comes
// back; its expires_at is there for the caller to check.
Result<std::optional<FlowStateRecord>> SqliteStore::flow_state_by_code(std::string_view code_digest) {
  std::lock_guard lock(mutex_);
  auto select = statement("SELECT id, code_digest, user_id, code_challenge, provider, authentication_method,"
                          " created_at, expires_at FROM flow_states WHERE code_digest = ?1");
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, code_digest), [](const sqlite::Row &row) {
    return FlowStateRecord{row.text(0), row.text(1), row.text(2),    row.text(3),
                           row.text(4), row.text(5), row.integer(6), row.integer(7)};
  });
}

// The SQL must be a DELETE with ?1 as its one parameter. When two callers bring the same key, the
// first gets true and the second false, which is what makes a row usable once.
Result<bool> SqliteStore::take_one(const char *sql, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto remove = statement(sql);
  if (!remove) return remove.error();
  if (auto done = (*remove)->bind(1, key).run(); !done) return done.error();
  // SQLite keeps this count per connection and replaces it at the next write, so it has to be read
  // before the lock is released.
  return sqlite3_changes(db_.handle()) == 1;
}

Result<bool> SqliteStore::take_flow_state(std::string_view id) {
  return take_one("DELETE FROM flow_states WHERE id = ?1", id);
}

Result<void> SqliteStore::create_link(const LinkRecord &link) {
  std::lock_guard lock(mutex_);
  auto sweep = statement("DELETE FROM one_time_links WHERE expires_at < ?1");
  if (!sweep) return sweep.error();
  // A link outlives its expiry by 86400 before a newer link sweeps it, so link_by_token can still
  // find it in that time.
  if (auto done = (*sweep)->bind(1, link.created_at - 86400).run(); !done) return done;
  auto insert = statement("INSERT INTO one_time_links (token_digest, user_id, kind, redirect_to, code_challenge,"
                          " created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!insert) return insert.error();
  return (*insert)
      ->bind(1, link.token_digest)
      .bind(2, link.user_id)
      .bind(3, link_kind_name(link.kind))
      .bind(4, link.redirect_to)
      .bind(5, link.code_challenge)
      .bind(6, link.created_at)
      .bind(7, link.expires_at)
      .run();
}

// Looks without consuming: the link stays stored, and an expired one is returned like any other.
Result<std::optional<LinkRecord>> SqliteStore::link_by_token(std::string_view token_digest) {
  std::lock_guard lock(mutex_);
  auto select = statement("SELECT token_digest, user_id, kind, redirect_to, code_challenge, created_at, expires_at"
                          " FROM one_time_links WHERE token_digest = ?1");
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, token_digest), [](const sqlite::Row &row) {
    return read_link(row, row.text(2) == "recovery" ? LinkKind::Recovery : LinkKind::Confirmation);
  });
}

// Neither kind nor expiry is tested here, unlike in take_current_link.
Result<bool> SqliteStore::take_link(std::string_view token_digest) {
  return take_one("DELETE FROM one_time_links WHERE token_digest = ?1", token_digest);
}

// Takes no lock itself; both callers hold mutex_ and an open transaction. Token, kind and expiry
// are tested by the DELETE itself, so a link of the wrong kind is left in place. A link with
// expires_at 1000 matches at now 999 but no longer at 1000.
Result<std::optional<LinkRecord>> SqliteStore::take_current_link(std::string_view token_digest, LinkKind kind,
                                                                 std::int64_t now) {
  auto remove =
      statement("DELETE FROM one_time_links WHERE token_digest = ?1 AND kind = ?2 AND expires_at > ?3"
                " RETURNING token_digest, user_id, kind, redirect_to, code_challenge, created_at, expires_at");
  if (!remove) return remove.error();
  return sqlite::returned_row((*remove)->bind(1, token_digest).bind(2, link_kind_name(kind)).bind(3, now),
                              [kind](const sqlite::Row &row) { return read_link(row, kind); });
}

// Taking the link, confirming the user and writing the flow state belong to one transaction. Each
// early return skips the commit, so a failed step is not meant to use up the link.
Result<std::optional<LinkRecord>> SqliteStore::confirm_with_link(std::string_view token_digest,
                                                                 const FlowStateRecord &flow, std::int64_t now) {
  // Locals are destroyed in reverse order, so the lock declared first is held until the
  // transaction object is gone.
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto link = take_current_link(token_digest, LinkKind::Confirmation, now);
  if (!link) return link.error();
  // An unknown token, a wrong kind and an expired link all end here as an empty result, not as an
  // error.
  if (!*link) return std::optional<LinkRecord>();
  if (auto confirmed = write_confirmation((*link)->user_id, now); !confirmed) return confirmed.error();
  // A link without a code challenge only confirms the user; the flow passed in then goes unused.
  if (!(*link)->code_challenge.empty()) {
    // User and challenge come from the stored link and replace whatever the caller put in those
    // two fields; the id, code digest, provider and times stay the caller's.
    auto started = flow;
    started.user_id = (*link)->user_id;
    started.code_challenge = (*link)->code_challenge;
    if (auto written = write_flow_state(started); !written) return written.error();
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return link;
}

// Returns false when no current recovery link matches, and true only once the new password is
// committed together with the link's removal.
Result<bool> SqliteStore::reset_password_with_link(std::string_view token_digest, std::string_view password_hash,
                                                   std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto link = take_current_link(token_digest, LinkKind::Recovery, now);
  if (!link) return link.error();
  if (!*link) return false;
  if (auto written = write_password((*link)->user_id, password_hash, "", now); !written) return written.error();
  // A recovery link reaches the user by mail, so using it confirms the address too.
  if (auto confirmed = write_confirmation((*link)->user_id, now); !confirmed) return confirmed.error();
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return true;
}

// Returns the count with this event included. Events share a bucket only if the caller passes the
// same key and window_start. Keep forget_before at or below window_start: with 601 against 600,
// the current bucket would be swept first and each call would return 1.
Result<std::int64_t> SqliteStore::count_event(std::string_view key, std::int64_t window_start,
                                              std::int64_t forget_before) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto sweep = statement("DELETE FROM rate_limit_buckets WHERE window_start < ?1");
  if (!sweep) return sweep.error();
  if (auto done = (*sweep)->bind(1, forget_before).run(); !done) return done.error();
  // The first event in a window inserts 1; a third one hits the conflict, raises 2 to 3 and
  // returns 3.
  auto bump = statement("INSERT INTO rate_limit_buckets (key, window_start, count) VALUES (?1, ?2, 1)"
                        " ON CONFLICT (key, window_start) DO UPDATE SET count = count + 1 RETURNING count");
  if (!bump) return bump.error();
  auto count = sqlite::returned_row((*bump)->bind(1, key).bind(2, window_start), sqlite::first_integer);
  if (!count) return count.error();
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return count->value_or(0);
}

Result<void> SqliteStore::record_outbox(const OutboxRecord &mail) {
  std::lock_guard lock(mutex_);
  auto insert =
      statement("INSERT INTO email_outbox (id, recipient, subject, file_name, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!insert) return insert.error();
  return (*insert)
      ->bind(1, mail.id)
      .bind(2, mail.recipient)
      .bind(3, mail.subject)
      .bind(4, mail.file_name)
      .bind(5, mail.created_at)
      .run();
}

} // namespace plumdial::storage
