// The auth store's users: their accounts, passwords and metadata, and the
// provider tokens their sign-ins handed over.
#include <sqlite3.h>

#include "storage/sqlite_store.hpp"
#include "storage/sqlite_user_row.hpp"

namespace plumdial::storage {

namespace {

// The null test comes first because SQLite hands back 0 when a NULL column is read as an integer,
// and 0 is itself a valid time. A NULL sign-in time thus stays "no value" instead of becoming the
// epoch.
std::optional<std::int64_t> optional_integer(const sqlite::Row &row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.integer(column);
}

// SQLite keeps a prepared statement's bindings across a reset, so an absent value is bound as NULL
// explicitly rather than left out. Returns the statement so that calls can be chained.
sqlite::Statement &bind_optional(sqlite::Statement &statement, int index, std::optional<std::int64_t> value) {
  return value ? statement.bind(index, *value) : statement.bind_null(index);
}

// read_user reads these by position. Adding, dropping or moving a column here means changing the
// offsets there too.
constexpr const char *kUserColumns =
    "id, email, password_hash, user_metadata, email_confirmed_at, last_sign_in_at, created_at, updated_at";

// The SQL texts, one constant each: the statement cache is keyed by address.
const std::string kSelectUserByEmail = std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?1";
// Built once at static initialisation and kept for the life of the program, so c_str() gives the
// same address on each call and the cached statement is found again.
const std::string kSelectUserById = std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?1";

} // namespace

// Reads eight columns in the order of kUserColumns, starting at column `first`. A query that
// selects other columns ahead of the user's can pass an offset: with first = 2 the id comes from
// column 2 and updated_at from column 9. The braces fill UserRecord by position, so its member
// order matters as well.
UserRecord read_user(const sqlite::Row &row, int first) {
  return UserRecord{row.text(first),
                    row.text(first + 1),
                    row.text(first + 2),
                    row.text(first + 3),
                    optional_integer(row, first + 4),
                    optional_integer(row, first + 5),
                    row.integer(first + 6),
                    row.integer(first + 7)};
}

// Writes the user and their 'email' identity in one transaction, so neither exists without the
// other. Returns true when created, false when the email is already held, and an error for
// everything else. Only a conflict on email is absorbed by the insert; another broken constraint
// comes back from run() as an error.
Result<bool> SqliteStore::create_user(const UserRecord &user) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto insert = statement("INSERT INTO users (id, email, password_hash, user_metadata, email_confirmed_at,"
                          " last_sign_in_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                          " ON CONFLICT (email) DO NOTHING");
  if (!insert) return insert.error();
  auto &row = **insert;
  row.bind(1, user.id).bind(2, user.email).bind(3, user.password_hash).bind(4, user.user_metadata);
  bind_optional(row, 5, user.email_confirmed_at);
  bind_optional(row, 6, user.last_sign_in_at);
  if (auto done = row.bind(7, user.created_at).bind(8, user.updated_at).run(); !done) return done.error();
  // Zero changed rows means that DO NOTHING applied. The count belongs to the connection's latest
  // write, so it has to be read before the identity insert. Returning here skips the commit, and
  // nothing has been written.
  if (sqlite3_changes(db_.handle()) == 0) return false;

  // ?1 is used three times: for an email sign-up the provider's id is the user's own id, repeated
  // as 'sub'. User "u1" gets provider_id "u1" and data starting {"sub":"u1". json_object does the
  // quoting, so an email holding a quote mark still gives valid JSON.
  auto identity = statement("INSERT INTO identities (user_id, provider, provider_id, identity_data, created_at)"
                            " VALUES (?1, 'email', ?1, json_object('sub', ?1, 'email', ?2), ?3)");
  if (!identity) return identity.error();
  if (auto done = (*identity)->bind(1, user.id).bind(2, user.email).bind(3, user.created_at).run(); !done) {
    return done.error();
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return true;
}

// Shared by the two lookups below. `sql` must be a text with a lasting address, must select
// kUserColumns and must take the key as ?1. It runs on the store's own connection, hence the lock.
// No match is an empty optional, not an error. The lambda is there because read_user takes a
// second parameter.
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

// Replaces the whole metadata text, where update_user merges into what is stored. An unknown user
// id changes no row and still counts as success.
Result<void> SqliteStore::update_user_metadata(std::string_view user_id, std::string_view metadata, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto update = statement("UPDATE users SET user_metadata = ?2, updated_at = ?3 WHERE id = ?1");
  if (!update) return update.error();
  return (*update)->bind(1, user_id).bind(2, metadata).bind(3, now).run();
}

// Takes no lock, so the caller must hold mutex_. COALESCE keeps the first confirmation time: a
// user confirmed at 100 and confirmed again at 200 keeps 100, while updated_at moves to 200.
Result<void> SqliteStore::write_confirmation(std::string_view user_id, std::int64_t now) {
  auto update = statement(
      "UPDATE users SET email_confirmed_at = COALESCE(email_confirmed_at, ?2), updated_at = ?2 WHERE id = ?1");
  if (!update) return update.error();
  return (*update)->bind(1, user_id).bind(2, now).run();
}

Result<void> SqliteStore::confirm_email(std::string_view user_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  return write_confirmation(user_id, now);
}

// Changes the password, ends the user's other sessions and drops their recovery links. These are
// three separate statements, so the caller must hold mutex_ and have a transaction open; otherwise
// a failure halfway would leave a new password with old sessions alive.
Result<void> SqliteStore::write_password(std::string_view user_id, std::string_view password_hash,
                                         std::string_view keep_session_id, std::int64_t now) {
  auto update = statement("UPDATE users SET password_hash = ?2, updated_at = ?3 WHERE id = ?1");
  if (!update) return update.error();
  if (auto done = (*update)->bind(1, user_id).bind(2, password_hash).bind(3, now).run(); !done) return done;
  // With sessions A, B and C and keep_session_id B, A and C go and B stays signed in.
  auto end = statement("DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2");
  if (!end) return end.error();
  if (auto done = (*end)->bind(1, user_id).bind(2, keep_session_id).run(); !done) return done;
  // Links sent before the change must not undo it.
  auto links = statement("DELETE FROM one_time_links WHERE user_id = ?1 AND kind = 'recovery'");
  if (!links) return links.error();
  return (*links)->bind(1, user_id).run();
}

// Gives write_password the lock and transaction it needs. An unknown user id is not reported: the
// statements match no rows and the commit succeeds. update_user is the one that tells a missing
// user apart.
Result<void> SqliteStore::set_password(std::string_view user_id, std::string_view password_hash,
                                       std::string_view keep_session_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  if (auto written = write_password(user_id, password_hash, keep_session_id, now); !written) return written;
  return transaction->commit();
}

// Reads the user, applies the requested changes and returns the record as it now stands, all in
// one transaction. The immediate transaction is taken before the read, so no other writer can
// change the metadata between reading and merging. If neither change is asked for, the record
// comes back with updated_at untouched.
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
    // The callback gets the stored text and returns the new one, or nothing to refuse. It runs
    // with mutex_ held and the transaction open, so a slow merge holds up the other writers. A
    // refusal leaves before any write, and the password part is not applied either.
    auto merged = update.merge_metadata(user.user_metadata);
    if (!merged) return UserUpdateOutcome(MetadataRefused{});
    auto write = statement("UPDATE users SET user_metadata = ?2, updated_at = ?3 WHERE id = ?1");
    if (!write) return write.error();
    if (auto done = (*write)->bind(1, user_id).bind(2, *merged).bind(3, now).run(); !done) return done.error();
    // The returned record is brought in line by hand instead of being read again. The text is
    // moved out only after run() has finished with it.
    user.user_metadata = std::move(*merged);
    user.updated_at = now;
  }
  if (update.password_hash) {
    // Still inside the same transaction, so a failure here also leaves the metadata change above
    // uncommitted.
    if (auto written = write_password(user_id, *update.password_hash, update.keep_session_id, now); !written) {
      return written.error();
    }
    user.password_hash = *update.password_hash;
    user.updated_at = now;
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return UserUpdateOutcome(std::move(user));
}

// Keeps one row per user and provider. A later sign-in replaces the access token, but replaces the
// refresh token only if a new one came: with A1 and R1 stored, saving A2 without a refresh token
// leaves A2 and R1.
Result<void> SqliteStore::save_provider_tokens(std::string_view user_id, std::string_view provider,
                                               std::string_view sealed_access_token,
                                               std::optional<std::string_view> sealed_refresh_token, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto upsert = statement("INSERT INTO provider_tokens (user_id, provider, sealed_access_token, sealed_refresh_token,"
                          " updated_at) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (user_id, provider) DO UPDATE SET"
                          " sealed_access_token = excluded.sealed_access_token,"
                          " sealed_refresh_token = COALESCE(excluded.sealed_refresh_token, sealed_refresh_token),"
                          " updated_at = excluded.updated_at");
  if (!upsert) return upsert.error();
  auto &row = **upsert;
  row.bind(1, user_id).bind(2, provider).bind(3, sealed_access_token);
  // A missing refresh token must reach the statement as NULL, since COALESCE falls back to the
  // stored one only on NULL; an empty text would overwrite it.
  if (sealed_refresh_token) {
    row.bind(4, *sealed_refresh_token);
  } else {
    row.bind_null(4);
  }
  return row.bind(5, now).run();
}

// Hands the tokens back sealed, just as they were stored. No row for this user and provider gives
// an empty optional, while a row without a refresh token gives tokens whose refresh_token is
// unset.
Result<std::optional<AuthStore::SealedProviderTokens>> SqliteStore::provider_tokens(std::string_view user_id,
                                                                                    std::string_view provider) {
  std::lock_guard lock(mutex_);
  auto select = statement(
      "SELECT sealed_access_token, sealed_refresh_token FROM provider_tokens WHERE user_id = ?1 AND provider = ?2");
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, user_id).bind(2, provider), [](const sqlite::Row &row) {
    SealedProviderTokens tokens{row.text(0), std::nullopt};
    if (!row.is_null(1)) tokens.refresh_token = row.text(1);
    return tokens;
  });
}

} // namespace plumdial::storage
