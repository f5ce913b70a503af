// The identity service's part of the SQLite store.
#include <limits>

#include <sqlite3.h>

#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

namespace {

// Row::integer reads NULL as 0, so the column is tested first to keep "not set" apart from a time
// of 0.
std::optional<std::int64_t> optional_integer(const sqlite::Row &row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.integer(column);
}

// Binds NULL for a missing value, the counterpart of optional_integer. It answers the statement,
// so a chain of binds can go on.
sqlite::Statement &bind_optional(sqlite::Statement &statement, int index, std::optional<std::int64_t> value) {
  return value ? statement.bind(index, *value) : statement.bind_null(index);
}

// These texts are stored in one_time_links.kind and compared again in SQL and in link_by_token.
// Changing one here alone would leave stored links that no query matches.
std::string_view link_kind_name(LinkKind kind) { return kind == LinkKind::Recovery ? "recovery" : "confirmation"; }

// The order is a contract with read_user, which reads by position. kSelectTokenChain spells out
// the same eight columns, so a change here has to be made there and in read_user too.
constexpr const char *kUserColumns =
    "id, email, password_hash, user_metadata, email_confirmed_at, last_sign_in_at, created_at, updated_at";

// `first` is where the user's columns begin in a wider row. With 7, as in the token chain query,
// id comes from column 7 and updated_at from column 14.
UserRecord read_user(const sqlite::Row &row, int first = 0) {
  return UserRecord{row.text(first),
                    row.text(first + 1),
                    row.text(first + 2),
                    row.text(first + 3),
                    optional_integer(row, first + 4),
                    optional_integer(row, first + 5),
                    row.integer(first + 6),
                    row.integer(first + 7)};
}

// The SQL texts, one constant each: the statement cache is keyed by address.
const std::string kSelectUserByEmail = std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?1";
// Built once and not changed afterwards, so c_str() gives the same address at each call and the
// cached statement is found again.
const std::string kSelectUserById = std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?1";
// Columns 0 to 2 are the token's, 3 to 6 the session's and 7 to 14 the user's;
// read_presented_token relies on these positions. The joins are inner, so a token without its
// session or user gives no row and is treated as not on file. A NULL token_family is read as an
// empty text.
const std::string kSelectTokenChain =
    "SELECT t.id, t.spent, t.spent_at, s.id, s.aal, s.created_at, COALESCE(s.token_family, ''), u.id, u.email,"
    " u.password_hash, u.user_metadata, u.email_confirmed_at, u.last_sign_in_at, u.created_at, u.updated_at"
    " FROM refresh_tokens t JOIN sessions s ON s.id = t.session_id JOIN users u ON u.id = s.user_id"
    " WHERE t.token_digest = ?1";

// The refresh token presented, with its session and user.
struct PresentedToken {
  std::int64_t id = 0;
  bool spent = false;
  // Stays 0 while the column is NULL; it means something only together with `spent`.
  std::int64_t spent_at = 0;
  Rotated rotated;
};

// The query doesn't select the session's user_id. The join makes it equal to the user's id, so it
// is left empty at first and filled in from there.
PresentedToken read_presented_token(const sqlite::Row &row) {
  PresentedToken token{row.integer(0), row.integer(1) != 0, row.is_null(2) ? 0 : row.integer(2), {}};
  token.rotated.session = SessionRecord{row.text(3), "", row.text(4), row.integer(5), row.text(6)};
  token.rotated.user = read_user(row, 7);
  token.rotated.session.user_id = token.rotated.user.id;
  return token;
}

// A token that replaced a spent one.
struct ChildToken {
  std::int64_t id = 0;
  bool spent = false;
  std::string digest;
};

ChildToken read_child_token(const sqlite::Row &row) { return {row.integer(0), row.integer(1) != 0, row.text(2)}; }

// The kind comes from the caller and column 2 is skipped. The SELECT in link_by_token and the
// RETURNING clause in take_current_link must both keep this column order.
LinkRecord read_link(const sqlite::Row &row, LinkKind kind) {
  return LinkRecord{row.text(0), row.text(1), kind, row.text(3), row.text(4), row.integer(5), row.integer(6)};
}

// Chains are short (a reuse interval's worth of rotations), but a loop over
// stored rows gets a bound all the same.
constexpr int kLongestReuseChain = 1000;

// The smallest integer stands for "no age limit": `created_at > ?3` then holds for any real time,
// so one SQL text serves both cases.
std::int64_t started_by_or_never(std::optional<std::int64_t> started_by) {
  return started_by.value_or(std::numeric_limits<std::int64_t>::min());
}

} // namespace

// Prepares a statement at its first use and keeps it under the address of its text, so `sql` must
// be a literal or another text that outlives the store's use of it. The cache owns the statement;
// the caller borrows it, and must hold mutex_ and leave it reset. A failed prepare isn't kept, so
// the next call tries again.
Result<sqlite::Statement *> SqliteStore::statement(const char *sql) {
  if (auto found = statements_.find(sql); found != statements_.end()) return &found->second;
  auto prepared = db_.prepare(sql);
  if (!prepared) return prepared.error();
  return &statements_.emplace(sql, std::move(*prepared)).first->second;
}

// Writes the user and their email identity in one transaction, so neither exists without the
// other. Answers false, not an error, when the email is taken.
Result<bool> SqliteStore::create_user(const UserRecord &user) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  // The conflict clause names the email alone; a clash on another unique column is still an error.
  auto insert = statement("INSERT INTO users (id, email, password_hash, user_metadata, email_confirmed_at,"
                          " last_sign_in_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                          " ON CONFLICT (email) DO NOTHING");
  if (!insert) return insert.error();
  auto &row = **insert;
  row.bind(1, user.id).bind(2, user.email).bind(3, user.password_hash).bind(4, user.user_metadata);
  bind_optional(row, 5, user.email_confirmed_at);
  bind_optional(row, 6, user.last_sign_in_at);
  if (auto done = row.bind(7, user.created_at).bind(8, user.updated_at).run(); !done) return done.error();
  // Zero changed rows means the email was there already. This has to be read before another
  // statement writes, as SQLite keeps the count of the latest write alone. The transaction, which
  // has changed nothing, rolls back on return.
  if (sqlite3_changes(db_.handle()) == 0) return false;

  // ?1 is used three times: the user's own id is also the provider's id and the `sub` of the
  // identity data.
  auto identity = statement("INSERT INTO identities (user_id, provider, provider_id, identity_data, created_at)"
                            " VALUES (?1, 'email', ?1, json_object('sub', ?1, 'email', ?2), ?3)");
  if (!identity) return identity.error();
  if (auto done = (*identity)->bind(1, user.id).bind(2, user.email).bind(3, user.created_at).run(); !done) {
    return done.error();
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return true;
}

// `sql` must select kUserColumns in their order and take the key as its one parameter. An empty
// optional means no such user.
Result<std::optional<UserRecord>> SqliteStore::find_user(const char *sql, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto select = statement(sql);
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, key), [](const sqlite::Row &row) { return read_user(row); });
}

Result<std::optional<UserRecord>> SqliteStore::user_by_email(std::string_view email) {
  return find_user(kSelectUserByEmail.c_str(), email);
}

Result<std::optional<UserRecord>> SqliteStore::user_by_id(std::string_view id) {
  return find_user(kSelectUserById.c_str(), id);
}

// A single UPDATE commits by itself and needs no transaction. An unknown user_id changes no row
// and is still a success.
Result<void> SqliteStore::update_user_metadata(std::string_view user_id, std::string_view metadata, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto update = statement("UPDATE users SET user_metadata = ?2, updated_at = ?3 WHERE id = ?1");
  if (!update) return update.error();
  return (*update)->bind(1, user_id).bind(2, metadata).bind(3, now).run();
}

Result<void> SqliteStore::write_confirmation(std::string_view user_id, std::int64_t now) {
  // COALESCE keeps the first confirmation: an email confirmed at 100 and again at 200 keeps 100,
  // while updated_at becomes 200.
  auto update = statement(
      "UPDATE users SET email_confirmed_at = COALESCE(email_confirmed_at, ?2), updated_at = ?2 WHERE id = ?1");
  if (!update) return update.error();
  return (*update)->bind(1, user_id).bind(2, now).run();
}

Result<void> SqliteStore::confirm_email(std::string_view user_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // The write_ methods take no lock and begin no transaction, so that they can be parts of a
  // larger change. The method calling them holds mutex_ already.
  return write_confirmation(user_id, now);
}

// Stores the new hash, ends the user's other sessions and drops their recovery links. These are
// three separate writes, so the caller must have a transaction open, or a failure midway would
// leave the new password beside old sessions. On an error the caller returns without committing,
// which undoes them all.
Result<void> SqliteStore::write_password(std::string_view user_id, std::string_view password_hash,
                                         std::string_view keep_session_id, std::int64_t now) {
  auto update = statement("UPDATE users SET password_hash = ?2, updated_at = ?3 WHERE id = ?1");
  if (!update) return update.error();
  if (auto done = (*update)->bind(1, user_id).bind(2, password_hash).bind(3, now).run(); !done) return done;
  // An empty keep_session_id keeps no session, because every non-empty id differs from it;
  // reset_password_with_link relies on this.
  auto end = statement("DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2");
  if (!end) return end.error();
  if (auto done = (*end)->bind(1, user_id).bind(2, keep_session_id).run(); !done) return done;
  // Links sent before the change must not undo it.
  auto links = statement("DELETE FROM one_time_links WHERE user_id = ?1 AND kind = 'recovery'");
  if (!links) return links.error();
  return (*links)->bind(1, user_id).run();
}

Result<void> SqliteStore::set_password(std::string_view user_id, std::string_view password_hash,
                                       std::string_view keep_session_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  // Returning here destroys the transaction uncommitted, which takes back whatever write_password
  // had done.
  if (auto written = write_password(user_id, password_hash, keep_session_id, now); !written) return written;
  return transaction->commit();
}

// Reads the user, merges metadata, sets the password and commits, all in one write transaction. A
// missing user and refused metadata are outcomes of their own, apart from store errors. With
// neither change asked for, the user is answered as read.
Result<UserUpdateOutcome> SqliteStore::update_user(std::string_view user_id, const UserUpdate &update,
                                                   std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto select = statement(kSelectUserById.c_str());
  if (!select) return select.error();
  auto found = sqlite::first_row((*select)->bind(1, user_id), [](const sqlite::Row &row) { return read_user(row); });
  if (!found) return found.error();
  if (!*found) return UserUpdateOutcome(UserMissing{});
  UserRecord user = std::move(**found);
  if (update.merge_metadata) {
    // The merge runs on the text just read, with mutex_ held and the write lock taken, so no other
    // write can come between reading and storing and be lost.
    auto merged = update.merge_metadata(user.user_metadata);
    // Nothing has been written yet, and a password in the same update isn't set either.
    if (!merged) return UserUpdateOutcome(MetadataRefused{});
    auto write = statement("UPDATE users SET user_metadata = ?2, updated_at = ?3 WHERE id = ?1");
    if (!write) return write.error();
    if (auto done = (*write)->bind(1, user_id).bind(2, *merged).bind(3, now).run(); !done) return done.error();
    // The copy in memory follows the row, so the final answer needs no second read.
    user.user_metadata = std::move(*merged);
    user.updated_at = now;
  }
  if (update.password_hash) {
    if (auto written = write_password(user_id, *update.password_hash, update.keep_session_id, now); !written) {
      return written.error();
    }
    user.password_hash = *update.password_hash;
    user.updated_at = now;
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return UserUpdateOutcome(std::move(user));
}

// Adds the session, its first refresh token and the user's sign-in time together. Without the
// transaction a failure could leave a session that has no token to refresh it.
Result<void> SqliteStore::create_session(const SessionRecord &session, std::string_view refresh_digest,
                                         std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  // An empty family is stored as NULL, so sessions without one can't be found through
  // token_family. kSelectTokenChain turns the NULL back into an empty text.
  auto insert = statement(
      "INSERT INTO sessions (id, user_id, aal, created_at, token_family) VALUES (?1, ?2, ?3, ?4, NULLIF(?5, ''))");
  if (!insert) return insert.error();
  if (auto done = (*insert)
                      ->bind(1, session.id)
                      .bind(2, session.user_id)
                      .bind(3, session.aal)
                      .bind(4, session.created_at)
                      .bind(5, session.token_family)
                      .run();
      !done) {
    return done;
  }
  // The first token names no parent, which makes it the root of the chain that
  // rotate_refresh_token extends.
  auto token = statement("INSERT INTO refresh_tokens (token_digest, session_id, created_at) VALUES (?1, ?2, ?3)");
  if (!token) return token.error();
  if (auto done = (*token)->bind(1, refresh_digest).bind(2, session.id).bind(3, now).run(); !done) return done;
  auto signed_in = statement("UPDATE users SET last_sign_in_at = ?2 WHERE id = ?1");
  if (!signed_in) return signed_in.error();
  if (auto done = (*signed_in)->bind(1, session.user_id).bind(2, now).run(); !done) return done;
  return transaction->commit();
}

Result<bool> SqliteStore::session_alive(std::string_view session_id, std::string_view user_id,
                                        std::optional<std::int64_t> started_by) {
  // Asked on every signed-in request: on a reader, it never waits for a write to sync.
  auto lease = reader();
  if (!lease) return lease.error();
  // The test is strict, to agree with the `<=` used for expiry in rotate_refresh_token and
  // sweep_sessions: with started_by 1000, a session created at 1000 is over and one created at
  // 1001 is alive.
  auto select = (*lease)->statement("SELECT 1 FROM sessions WHERE id = ?1 AND user_id = ?2 AND created_at > ?3");
  if (!select) return select.error();
  return sqlite::has_row((*select)->bind(1, session_id).bind(2, user_id).bind(3, started_by_or_never(started_by)));
}

// Takes no lock and doesn't commit. rotate_refresh_token calls it with mutex_ held and a
// transaction open, and has to commit before it answers, or the session would come back with the
// rollback.
Result<void> SqliteStore::end_session(std::string_view session_id) {
  // Its refresh tokens go with it.
  auto end = statement("DELETE FROM sessions WHERE id = ?1");
  if (!end) return end.error();
  return (*end)->bind(1, session_id).run();
}

// Forgets the session's tokens that were spent at or before spent_by; an unspent token stays
// whatever its age. Both statements must pick the same tokens, or a child could still name a
// parent about to be deleted. Runs inside the caller's transaction.
Result<void> SqliteStore::forget_spent_tokens(std::string_view session_id, std::int64_t spent_by) {
  // A token's parent is named with ON DELETE CASCADE: the children let go of
  // their forgotten parents first, or the live token would go with them.
  auto orphan = statement("UPDATE refresh_tokens SET parent_id = NULL WHERE session_id = ?1 AND parent_id IN"
                          " (SELECT id FROM refresh_tokens WHERE session_id = ?1 AND spent = 1 AND spent_at <= ?2)");
  if (!orphan) return orphan.error();
  if (auto done = (*orphan)->bind(1, session_id).bind(2, spent_by).run(); !done) return done;
  auto forget = statement("DELETE FROM refresh_tokens WHERE session_id = ?1 AND spent = 1 AND spent_at <= ?2");
  if (!forget) return forget.error();
  return (*forget)->bind(1, session_id).bind(2, spent_by).run();
}

// Exchanges a refresh token for its successor. An unspent token is marked spent and gets a child
// holding successor_digest. One spent within the reuse interval leads to the session's current
// token instead, which covers a client that repeats a request. A token spent earlier ends the
// whole session. The lookup and the writes share one write transaction, so two requests with the
// same token can't both find it unspent.
Result<RotateOutcome> SqliteStore::rotate_refresh_token(std::string_view presented_digest, std::string_view family,
                                                        std::string_view successor_digest, const RefreshRules &rules) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();

  auto chain = statement(kSelectTokenChain.c_str());
  if (!chain) return chain.error();
  auto presented = sqlite::first_row((*chain)->bind(1, presented_digest), read_presented_token);
  if (!presented) return presented.error();

  if (!*presented) {
    // Without a family nothing ties the token to a session, so there is none to end.
    if (family.empty()) return RotateOutcome(RefreshTokenUnknown{});
    // A token of a live family that is not on file was spent and forgotten
    // since: a reuse like any other.
    auto by_family = statement("SELECT id FROM sessions WHERE token_family = ?1");
    if (!by_family) return by_family.error();
    auto session_id = sqlite::first_row((*by_family)->bind(1, family), sqlite::first_text);
    if (!session_id) return session_id.error();
    if (!*session_id) return RotateOutcome(RefreshTokenUnknown{});
    // The commit below is what makes the ending last. RefreshTokenReused is an outcome, not an
    // error, so it is answered only once the session is really gone.
    if (auto ended = end_session(**session_id); !ended) return ended.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return RotateOutcome(RefreshTokenReused{});
  }
  auto &[token_id, spent, spent_at, rotated] = **presented;

  // Age is tested before reuse, so a spent token of an over-age session answers SessionExpired. A
  // session created exactly at started_by has expired.
  if (rules.started_by && rotated.session.created_at <= *rules.started_by) {
    if (auto ended = end_session(rotated.session.id); !ended) return ended.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return RotateOutcome(SessionExpired{});
  }

  if (spent) {
    // With an interval of 10 and now at 100, a token spent at 95 is 5 old and is followed; one
    // spent at 90 is 10 old and counts as reuse.
    if (rules.now - spent_at < rules.reuse_interval) {
      // Follow the chain to the session's current token; nothing changes.
      Reissued reissued{rotated.session, rotated.user, 0, ""};
      std::int64_t current = token_id;
      // Goes from parent to child until an unspent token is found. If A was replaced by B and B by
      // C, presenting A gives two generations and C's digest. A chain that ends without an unspent
      // token, or reaches the bound, falls through to the reuse case below.
      while (reissued.generations < kLongestReuseChain) {
        auto child = statement("SELECT id, spent, token_digest FROM refresh_tokens WHERE parent_id = ?1");
        if (!child) return child.error();
        auto next = sqlite::first_row((*child)->bind(1, current), read_child_token);
        if (!next) return next.error();
        if (!*next) break;
        ++reissued.generations;
        current = (*next)->id;
        if (!(*next)->spent) {
          reissued.current_digest = std::move((*next)->digest);
          // Returns without a commit, as nothing was written. The caller's successor_digest is not
          // stored in this case.
          return RotateOutcome(std::move(reissued));
        }
      }
    }
    // Reached when the interval has passed or no current token was found. Ending the session stops
    // the newest token too, whoever holds it.
    if (auto ended = end_session(rotated.session.id); !ended) return ended.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return RotateOutcome(RefreshTokenReused{});
  }

  auto spend = statement("UPDATE refresh_tokens SET spent = 1, spent_at = ?2 WHERE id = ?1");
  if (!spend) return spend.error();
  if (auto done = (*spend)->bind(1, token_id).bind(2, rules.now).run(); !done) return done.error();
  // The child names the spent token as its parent; this link is what the loop above follows when
  // the old token is presented again.
  auto insert =
      statement("INSERT INTO refresh_tokens (token_digest, session_id, parent_id, created_at) VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return insert.error();
  if (auto done =
          (*insert)->bind(1, successor_digest).bind(2, rotated.session.id).bind(3, token_id).bind(4, rules.now).run();
      !done) {
    return done.error();
  }
  // Has to follow the insert. With a reuse interval of 0 the token just spent is forgotten at
  // once, and a child inserted later would name a parent that is gone. With 10 and now at 1000,
  // tokens spent at 990 or before go, just those the check above would no longer follow.
  if (auto forgotten = forget_spent_tokens(rotated.session.id, rules.now - rules.reuse_interval); !forgotten) {
    return forgotten.error();
  }
  auto touch = statement("UPDATE sessions SET refreshed_at = ?2 WHERE id = ?1");
  if (!touch) return touch.error();
  if (auto done = (*touch)->bind(1, rotated.session.id).bind(2, rules.now).run(); !done) return done.error();
  if (auto committed = transaction->commit(); !committed) return committed.error();
  // The records are those read at the start; the writes since then changed none of the columns
  // they carry.
  return RotateOutcome(std::move(rotated));
}

// Does for all sessions at once what rotation does for one, so that tokens of sessions nobody
// refreshes are cleared too, and then removes sessions past their age.
Result<void> SqliteStore::sweep_sessions(const RefreshRules &rules) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  const std::int64_t spent_by = rules.now - rules.reuse_interval;
  // Children let go of their parents before the delete, for the same reason as in
  // forget_spent_tokens; the two conditions must stay alike.
  auto orphan = statement("UPDATE refresh_tokens SET parent_id = NULL WHERE parent_id IN"
                          " (SELECT id FROM refresh_tokens WHERE spent = 1 AND spent_at <= ?1)");
  if (!orphan) return orphan.error();
  if (auto done = (*orphan)->bind(1, spent_by).run(); !done) return done;
  auto forget = statement("DELETE FROM refresh_tokens WHERE spent = 1 AND spent_at <= ?1");
  if (!forget) return forget.error();
  if (auto done = (*forget)->bind(1, spent_by).run(); !done) return done;
  // Without started_by sessions have no age limit, and none is removed here.
  if (rules.started_by) {
    auto expire = statement("DELETE FROM sessions WHERE created_at <= ?1");
    if (!expire) return expire.error();
    if (auto done = (*expire)->bind(1, *rules.started_by).run(); !done) return done;
  }
  return transaction->commit();
}

// The user_id condition stands in all three texts, so a session_id belonging to somebody else ends
// nothing of theirs. Finding no session is still a success.
Result<void> SqliteStore::end_sessions(std::string_view user_id, std::string_view session_id, SignOutScope scope) {
  std::lock_guard lock(mutex_);
  // `?2 = ?2` is there to keep the second parameter in the text, so that the same two binds fit
  // all three; binding an index a statement lacks is an error.
  const char *sql = scope == SignOutScope::Local    ? "DELETE FROM sessions WHERE user_id = ?1 AND id = ?2"
                    : scope == SignOutScope::Others ? "DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2"
                                                    : "DELETE FROM sessions WHERE user_id = ?1 AND ?2 = ?2";
  auto end = statement(sql);
  if (!end) return end.error();
  return (*end)->bind(1, user_id).bind(2, session_id).run();
}

Result<void> SqliteStore::create_flow_state(const FlowStateRecord &flow) {
  std::lock_guard lock(mutex_);
  return write_flow_state(flow);
}

Result<void> SqliteStore::write_flow_state(const FlowStateRecord &flow) {
  // Expired flows nobody redeemed go when new ones arrive.
  auto sweep = statement("DELETE FROM flow_states WHERE expires_at < ?1");
  if (!sweep) return sweep.error();
  // The cutoff lies 86400 before the new flow's creation, so a flow isn't removed the moment it
  // expires: one created at 200000 sweeps those with expires_at below 113600.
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

// Expiry isn't tested here; an expired flow that hasn't been swept is still answered, with its
// expires_at. Reading doesn't use the flow up, take_flow_state does.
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

// Deletes the row under `key` and tells whether it was there. When two callers race for the same
// key, the second finds nothing and gets false, which is what makes a code or a link work once.
// `sql` must match on a unique key, as exactly one deleted row counts.
Result<bool> SqliteStore::take_one(const char *sql, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto remove = statement(sql);
  if (!remove) return remove.error();
  if (auto done = (*remove)->bind(1, key).run(); !done) return done.error();
  // Read with mutex_ still held, since another write on this connection would replace the count.
  return sqlite3_changes(db_.handle()) == 1;
}

Result<bool> SqliteStore::take_flow_state(std::string_view id) {
  return take_one("DELETE FROM flow_states WHERE id = ?1", id);
}

Result<void> SqliteStore::create_link(const LinkRecord &link) {
  std::lock_guard lock(mutex_);
  // Old links are swept as in write_flow_state, with the same margin after their expiry. There is
  // no transaction: if the insert fails the sweep stands, which loses nothing but links long
  // expired.
  auto sweep = statement("DELETE FROM one_time_links WHERE expires_at < ?1");
  if (!sweep) return sweep.error();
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

Result<std::optional<LinkRecord>> SqliteStore::link_by_token(std::string_view token_digest) {
  std::lock_guard lock(mutex_);
  auto select = statement("SELECT token_digest, user_id, kind, redirect_to, code_challenge, created_at, expires_at"
                          " FROM one_time_links WHERE token_digest = ?1");
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, token_digest), [](const sqlite::Row &row) {
    // Any text other than "recovery" reads as a confirmation.
    return read_link(row, row.text(2) == "recovery" ? LinkKind::Recovery : LinkKind::Confirmation);
  });
}

Result<bool> SqliteStore::take_link(std::string_view token_digest) {
  return take_one("DELETE FROM one_time_links WHERE token_digest = ?1", token_digest);
}

// Tests and removes the link in a single statement, so it can't be taken twice between a check and
// a delete. A wrong kind, an expired link and an unknown one all give an empty answer. Expiry is
// strict: a link with expires_at 500 is refused at 500. The callers hold a transaction, so if a
// later step fails the link is back and can be tried again.
Result<std::optional<LinkRecord>> SqliteStore::take_current_link(std::string_view token_digest, LinkKind kind,
                                                                 std::int64_t now) {
  auto remove = statement("DELETE FROM one_time_links WHERE token_digest = ?1 AND kind = ?2 AND expires_at > ?3"
                          " RETURNING token_digest, user_id, kind, redirect_to, code_challenge, created_at, expires_at");
  if (!remove) return remove.error();
  return sqlite::returned_row((*remove)->bind(1, token_digest).bind(2, link_kind_name(kind)).bind(3, now),
                              [kind](const sqlite::Row &row) { return read_link(row, kind); });
}

// Uses up a confirmation link, confirms the email and, where the link carries a code challenge,
// starts a flow, all or nothing. An empty answer means that the link wasn't current, and nothing
// has changed.
Result<std::optional<LinkRecord>> SqliteStore::confirm_with_link(std::string_view token_digest,
                                                                 const FlowStateRecord &flow, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto link = take_current_link(token_digest, LinkKind::Confirmation, now);
  if (!link) return link.error();
  if (!*link) return std::optional<LinkRecord>();
  if (auto confirmed = write_confirmation((*link)->user_id, now); !confirmed) return confirmed.error();
  if (!(*link)->code_challenge.empty()) {
    // `flow` supplies the id, the code digest and the times. Its user and challenge are replaced
    // by those stored with the link, so the flow belongs to the user the link was made for.
    auto started = flow;
    started.user_id = (*link)->user_id;
    started.code_challenge = (*link)->code_challenge;
    if (auto written = write_flow_state(started); !written) return written.error();
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return link;
}

// Taking the link and changing the password commit together: a failure leaves both the old
// password and a usable link. Answers false when there is no current recovery link.
Result<bool> SqliteStore::reset_password_with_link(std::string_view token_digest, std::string_view password_hash,
                                                   std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto link = take_current_link(token_digest, LinkKind::Recovery, now);
  if (!link) return link.error();
  if (!*link) return false;
  // The empty session id keeps none, so the user is signed out everywhere. The user's other
  // recovery links go as well.
  if (auto written = write_password((*link)->user_id, password_hash, "", now); !written) return written.error();
  if (auto confirmed = write_confirmation((*link)->user_id, now); !confirmed) return confirmed.error();
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return true;
}

// Counts one event in the bucket of `key` and `window_start` and answers the new total: 1 for the
// first, 2 for the second. forget_before must not lie after window_start, or the sweep would
// remove the current bucket at each call and the count would stay at 1.
Result<std::int64_t> SqliteStore::count_event(std::string_view key, std::int64_t window_start,
                                              std::int64_t forget_before) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto sweep = statement("DELETE FROM rate_limit_buckets WHERE window_start < ?1");
  if (!sweep) return sweep.error();
  if (auto done = (*sweep)->bind(1, forget_before).run(); !done) return done.error();
  // Inserting and adding are one statement, so there is no separate read whose result could be out
  // of date.
  auto bump = statement("INSERT INTO rate_limit_buckets (key, window_start, count) VALUES (?1, ?2, 1)"
                        " ON CONFLICT (key, window_start) DO UPDATE SET count = count + 1 RETURNING count");
  if (!bump) return bump.error();
  auto count = sqlite::returned_row((*bump)->bind(1, key).bind(2, window_start), sqlite::first_integer);
  if (!count) return count.error();
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return count->value_or(0);
}

Result<void> SqliteStore::save_provider_tokens(std::string_view user_id, std::string_view provider,
                                               std::string_view sealed_access_token,
                                               std::optional<std::string_view> sealed_refresh_token, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // One row per user and provider. A missing refresh token keeps the stored one through COALESCE,
  // while the access token is always replaced.
  auto upsert = statement("INSERT INTO provider_tokens (user_id, provider, sealed_access_token, sealed_refresh_token,"
                          " updated_at) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (user_id, provider) DO UPDATE SET"
                          " sealed_access_token = excluded.sealed_access_token,"
                          " sealed_refresh_token = COALESCE(excluded.sealed_refresh_token, sealed_refresh_token),"
                          " updated_at = excluded.updated_at");
  if (!upsert) return upsert.error();
  auto &row = **upsert;
  row.bind(1, user_id).bind(2, provider).bind(3, sealed_access_token);
  if (sealed_refresh_token) {
    row.bind(4, *sealed_refresh_token);
  } else {
    // It must be NULL rather than an empty text, which COALESCE would take as a value and store
    // over the old token.
    row.bind_null(4);
  }
  return row.bind(5, now).run();
}

Result<std::optional<AuthStore::SealedProviderTokens>> SqliteStore::provider_tokens(std::string_view user_id,
                                                                                    std::string_view provider) {
  std::lock_guard lock(mutex_);
  auto select = statement(
      "SELECT sealed_access_token, sealed_refresh_token FROM provider_tokens WHERE user_id = ?1 AND provider = ?2");
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, user_id).bind(2, provider), [](const sqlite::Row &row) {
    SealedProviderTokens tokens{row.text(0), std::nullopt};
    // Left unset for NULL, so that the caller can tell a missing refresh token from an empty one.
    if (!row.is_null(1)) tokens.refresh_token = row.text(1);
    return tokens;
  });
}

// Stores the mail's recipient, subject and file name, not its text. The single insert commits by
// itself.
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
