// The auth store's sessions and their chains of refresh tokens: rotation,
// reuse within its interval, expiry and sign-out.
#include <limits>

#include "storage/sqlite_store.hpp"
#include "storage/sqlite_user_row.hpp"

namespace plumdial::storage {

namespace {

// The SQL texts, one constant each: the statement cache is keyed by address.
const std::string kSelectTokenChain =
    "SELECT t.id, t.spent, t.spent_at, s.id, s.aal, s.created_at, COALESCE(s.token_family, ''), u.id, u.email,"
    " u.password_hash, u.user_metadata, u.email_confirmed_at, u.last_sign_in_at, u.created_at, u.updated_at"
    " FROM refresh_tokens t JOIN sessions s ON s.id = t.session_id JOIN users u ON u.id = s.user_id"
    " WHERE t.token_digest = ?1";

// The refresh token presented, with its session and user.
struct PresentedToken {
  std::int64_t id = 0;
  bool spent = false;
  // Stays 0 when the column is null; it is consulted only for a spent token.
  std::int64_t spent_at = 0;
  Rotated rotated;
};

// Column numbers follow kSelectTokenChain: 0 to 2 are the token, 3 to 6 the session, and the user
// starts at 7. A column added to the query shifts those after it.
PresentedToken read_presented_token(const sqlite::Row &row) {
  PresentedToken token{row.integer(0), row.integer(1) != 0, row.is_null(2) ? 0 : row.integer(2), {}};
  token.rotated.session = SessionRecord{row.text(3), "", row.text(4), row.integer(5), row.text(6)};
  token.rotated.user = read_user(row, 7);
  // The query does not select the session's user_id, but its join makes u.id the same value.
  token.rotated.session.user_id = token.rotated.user.id;
  return token;
}

// A token that replaced a spent one.
struct ChildToken {
  // Serves as the parent_id to look for in the next step along the chain.
  std::int64_t id = 0;
  bool spent = false;
  std::string digest;
};

ChildToken read_child_token(const sqlite::Row &row) { return {row.integer(0), row.integer(1) != 0, row.text(2)}; }

// Chains are short (a reuse interval's worth of rotations), but a loop over
// stored rows gets a bound all the same.
constexpr int kLongestReuseChain = 1000;

// With no limit set, the smallest integer lets one SQL text with "created_at > ?3" serve both
// cases. With a limit of 500, a session created at 500 is out and one created at 501 is in.
std::int64_t started_by_or_never(std::optional<std::int64_t> started_by) {
  return started_by.value_or(std::numeric_limits<std::int64_t>::min());
}

} // namespace

// Session, first refresh token and the user's sign-in time are committed together, so a failure in
// one is not meant to leave the others behind.
Result<void> SqliteStore::create_session(const SessionRecord &session, std::string_view refresh_digest,
                                         std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  // An empty family becomes NULL, which no "token_family = ?1" lookup matches. kSelectTokenChain
  // turns it back into an empty string.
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
  // No parent_id is given: this token is the head of the session's chain.
  auto token = statement("INSERT INTO refresh_tokens (token_digest, session_id, created_at) VALUES (?1, ?2, ?3)");
  if (!token) return token.error();
  if (auto done = (*token)->bind(1, refresh_digest).bind(2, session.id).bind(3, now).run(); !done) return done;
  auto signed_in = statement("UPDATE users SET last_sign_in_at = ?2 WHERE id = ?1");
  if (!signed_in) return signed_in.error();
  if (auto done = (*signed_in)->bind(1, session.user_id).bind(2, now).run(); !done) return done;
  return transaction->commit();
}

// Both ids must match, so a session id paired with another user's id gives false. The strict
// comparison agrees with the "<=" by which rotate_refresh_token and sweep_sessions expire
// sessions.
Result<bool> SqliteStore::session_alive(std::string_view session_id, std::string_view user_id,
                                        std::optional<std::int64_t> started_by) {
  // Asked on every signed-in request: on a reader, it never waits for a write to sync.
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement("SELECT 1 FROM sessions WHERE id = ?1 AND user_id = ?2 AND created_at > ?3");
  if (!select) return select.error();
  return sqlite::has_row((*select)->bind(1, session_id).bind(2, user_id).bind(3, started_by_or_never(started_by)));
}

// Takes no lock and commits nothing: rotate_refresh_token holds both lock and transaction, and
// must commit for the deletion to last. A session already gone is not an error.
Result<void> SqliteStore::end_session(std::string_view session_id) {
  // Its refresh tokens go with it.
  auto end = statement("DELETE FROM sessions WHERE id = ?1");
  if (!end) return end.error();
  return (*end)->bind(1, session_id).run();
}

// Runs inside the caller's lock and transaction. The cutoff is inclusive to mirror the reuse test
// in rotate_refresh_token: at now 1000 with an interval of 10, a token spent at 990 goes and one
// spent at 991 stays.
Result<void> SqliteStore::forget_spent_tokens(std::string_view session_id, std::int64_t spent_by) {
  // A token's parent is named with ON DELETE CASCADE: the children let go of
  // their forgotten parents first, or the live token would go with them.
  auto orphan = statement("UPDATE refresh_tokens SET parent_id = NULL WHERE session_id = ?1 AND parent_id IN"
                          " (SELECT id FROM refresh_tokens WHERE session_id = ?1 AND spent = 1 AND spent_at <= ?2)");
  if (!orphan) return orphan.error();
  if (auto done = (*orphan)->bind(1, session_id).bind(2, spent_by).run(); !done) return done;
  // This condition must stay the same as the subquery's above; a wider one would delete parents
  // whose children still point at them.
  auto forget = statement("DELETE FROM refresh_tokens WHERE session_id = ?1 AND spent = 1 AND spent_at <= ?2");
  if (!forget) return forget.error();
  return (*forget)->bind(1, session_id).bind(2, spent_by).run();
}

// The immediate transaction takes the write lock before the first read, so of two requests with
// the same token the second sees it already spent. The successor digest is stored only when the
// presented token was still unspent.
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
    // Without a family, an unknown digest cannot be tied to a session, so nothing is ended.
    if (family.empty()) return RotateOutcome(RefreshTokenUnknown{});
    // A token of a live family that is not on file was spent and forgotten
    // since: a reuse like any other.
    auto by_family = statement("SELECT id FROM sessions WHERE token_family = ?1");
    if (!by_family) return by_family.error();
    auto session_id = sqlite::first_row((*by_family)->bind(1, family), sqlite::first_text);
    if (!session_id) return session_id.error();
    if (!*session_id) return RotateOutcome(RefreshTokenUnknown{});
    if (auto ended = end_session(**session_id); !ended) return ended.error();
    // The request is refused, yet the commit is needed: without it the session would not stay
    // ended.
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return RotateOutcome(RefreshTokenReused{});
  }
  // These names refer to the fields of PresentedToken in declaration order, so reordering that
  // struct changes their meaning here.
  auto &[token_id, spent, spent_at, rotated] = **presented;

  // Comes before the spent check, so a spent token of an expired session reports expiry, not
  // reuse.
  if (rules.started_by && rotated.session.created_at <= *rules.started_by) {
    if (auto ended = end_session(rotated.session.id); !ended) return ended.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return RotateOutcome(SessionExpired{});
  }

  if (spent) {
    // With an interval of 10 and a token spent at 995, a request at 1000 follows the chain, while
    // one at 1005 counts as reuse and ends the session.
    if (rules.now - spent_at < rules.reuse_interval) {
      // Follow the chain to the session's current token; nothing changes.
      Reissued reissued{rotated.session, rotated.user, 0, ""};
      std::int64_t current = token_id;
      // If A was replaced by B and B by C, and only C is unspent, presenting A takes two steps and
      // returns generations 2 with C's digest. Should the chain stop or reach the bound without an
      // unspent token, control falls through to the reuse branch below.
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
          // Nothing was written on this path, so it leaves without a commit.
          return RotateOutcome(std::move(reissued));
        }
      }
    }
    if (auto ended = end_session(rotated.session.id); !ended) return ended.error();
    if (auto committed = transaction->commit(); !committed) return committed.error();
    return RotateOutcome(RefreshTokenReused{});
  }

  auto spend = statement("UPDATE refresh_tokens SET spent = 1, spent_at = ?2 WHERE id = ?1");
  if (!spend) return spend.error();
  // The spending time starts the reuse interval that later requests with this token are measured
  // against.
  if (auto done = (*spend)->bind(1, token_id).bind(2, rules.now).run(); !done) return done.error();
  // The parent_id set here is the link that the walk above follows from a spent token to its
  // successor.
  auto insert =
      statement("INSERT INTO refresh_tokens (token_digest, session_id, parent_id, created_at) VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return insert.error();
  if (auto done =
          (*insert)->bind(1, successor_digest).bind(2, rotated.session.id).bind(3, token_id).bind(4, rules.now).run();
      !done) {
    return done.error();
  }
  // With an interval of 0 the cutoff is now itself: the token just spent is forgotten at once and
  // its successor loses its parent. Presented again, that token is then recognised only through
  // its family.
  if (auto forgotten = forget_spent_tokens(rotated.session.id, rules.now - rules.reuse_interval); !forgotten) {
    return forgotten.error();
  }
  auto touch = statement("UPDATE sessions SET refreshed_at = ?2 WHERE id = ?1");
  if (!touch) return touch.error();
  if (auto done = (*touch)->bind(1, rotated.session.id).bind(2, rules.now).run(); !done) return done.error();
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return RotateOutcome(std::move(rotated));
}

// Does for all sessions at once what forget_spent_tokens does for one, with the same inclusive
// cutoff, and then removes sessions past their age limit.
Result<void> SqliteStore::sweep_sessions(const RefreshRules &rules) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  const std::int64_t spent_by = rules.now - rules.reuse_interval;
  // Has to run before the delete below, since removing a parent would cascade to a child still in
  // use.
  auto orphan = statement("UPDATE refresh_tokens SET parent_id = NULL WHERE parent_id IN"
                          " (SELECT id FROM refresh_tokens WHERE spent = 1 AND spent_at <= ?1)");
  if (!orphan) return orphan.error();
  if (auto done = (*orphan)->bind(1, spent_by).run(); !done) return done;
  auto forget = statement("DELETE FROM refresh_tokens WHERE spent = 1 AND spent_at <= ?1");
  if (!forget) return forget.error();
  if (auto done = (*forget)->bind(1, spent_by).run(); !done) return done;
  // Without a limit, no session is removed for its age.
  if (rules.started_by) {
    auto expire = statement("DELETE FROM sessions WHERE created_at <= ?1");
    if (!expire) return expire.error();
    if (auto done = (*expire)->bind(1, *rules.started_by).run(); !done) return done;
  }
  return transaction->commit();
}

// Each variant filters by user_id, so a session id belonging to someone else ends nothing under
// Local scope.
Result<void> SqliteStore::end_sessions(std::string_view user_id, std::string_view session_id, SignOutScope scope) {
  std::lock_guard lock(mutex_);
  // The last text names ?2 only so that the same two binds fit all three; SQLite rejects a bind to
  // a parameter the statement lacks. Literals also give each text the lasting address the
  // statement cache is keyed by.
  const char *sql = scope == SignOutScope::Local    ? "DELETE FROM sessions WHERE user_id = ?1 AND id = ?2"
                    : scope == SignOutScope::Others ? "DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2"
                                                    : "DELETE FROM sessions WHERE user_id = ?1 AND ?2 = ?2";
  auto end = statement(sql);
  if (!end) return end.error();
  return (*end)->bind(1, user_id).bind(2, session_id).run();
}

} // namespace plumdial::storage
