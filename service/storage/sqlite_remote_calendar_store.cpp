// The remote accounts part of the SQLite store: accounts, calendar
// addresses, sync state and resource records. Mirrored event rows are
// written in sqlite_calendar_store_imports.cpp.
#include "common/crypto.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

namespace {

// An account is the same one when user, provider, server and username all agree. Its id and email
// are not compared, so connecting again under a fresh id still finds the old row.
constexpr const char *kFindAccount =
    "SELECT r.account_id FROM remote_accounts r JOIN calendar_accounts a ON a.id = r.account_id"
    " WHERE a.user_id = ?1 AND r.provider = ?2 AND r.server_url = ?3 AND r.username = ?4";
// The parent row of an account. The user it belongs to is stored here and not in remote_accounts,
// which is why the lookups by user join the two tables.
constexpr const char *kInsertCalendarAccount =
    "INSERT INTO calendar_accounts (id, user_id, kind, email, created_at) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char *kInsertRemoteAccount =
    "INSERT INTO remote_accounts (account_id, provider, server_url, username, sealed_secret, home_url)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// Connecting again wipes what the old credentials left behind: both sync times go back to 0, the
// error is cleared and the quarantine is lifted.
constexpr const char *kUpdateRemoteAccount =
    "UPDATE remote_accounts SET sealed_secret = ?2, home_url = ?3, synced_at = 0, sync_error = '', quarantined = 0,"
    " synced_ok_at = 0"
    " WHERE account_id = ?1";
// A NULL ?1 makes the first condition true for each row and so lists the accounts of all users.
// remote_accounts reads these columns by position, so a change of order here has to be made there
// too.
constexpr const char *kSelectRemoteAccounts =
    "SELECT r.account_id, a.user_id, a.email, r.provider, r.server_url, r.username, r.sealed_secret, r.home_url,"
    " r.synced_at, r.sync_error, r.sync_running, r.quarantined, r.synced_ok_at"
    " FROM remote_accounts r JOIN calendar_accounts a ON a.id = r.account_id"
    " WHERE ?1 IS NULL OR a.user_id = ?1 ORDER BY a.created_at, a.id";
// Another user's account id, or a local account's, matches no row. That is how remove_account
// refuses both without a separate check.
constexpr const char *kRemoveAccount =
    "DELETE FROM calendar_accounts WHERE id = ?2 AND user_id = ?1 AND kind <> 'local'";
// Has to run after the account row is deleted: before that, NOT EXISTS would still find the
// account being removed and keep the tokens. With two Google accounts, removing the first leaves
// the tokens and removing the second takes them.
constexpr const char *kForgetGoogleTokens =
    "DELETE FROM provider_tokens WHERE user_id = ?1 AND provider = 'google' AND NOT EXISTS"
    " (SELECT 1 FROM calendar_accounts WHERE user_id = ?1 AND kind = 'google')";
// Touches the secret alone. The sync times, the error and the quarantine stay as they are, unlike
// in kUpdateRemoteAccount.
constexpr const char *kSaveSecret = "UPDATE remote_accounts SET sealed_secret = ?2 WHERE account_id = ?1";
// A sync without a sentence worked: it is also the last good one.
constexpr const char *kRecordSync =
    "UPDATE remote_accounts SET synced_at = ?2, sync_error = ?3,"
    " synced_ok_at = CASE WHEN ?3 = '' THEN ?2 ELSE synced_ok_at END WHERE account_id = ?1";
// Counts the syncs that began and never ended, in a row: a finished sync
// sets it back to 0.
constexpr const char *kMarkSyncRunning = "UPDATE remote_accounts SET sync_running = CASE WHEN ?2 <> 0 THEN "
                                         "sync_running + 1 ELSE 0 END WHERE account_id = ?1";
// Sets the count of unfinished syncs back to 0 along with the flag. The sync times stay, so the
// last good sync can still be told. kUpdateRemoteAccount clears the flag again.
constexpr const char *kQuarantine =
    "UPDATE remote_accounts SET quarantined = 1, sync_running = 0, sync_error = ?2 WHERE account_id = ?1";
// The name and access role live in calendars, the rest in remote_calendars. A calendar that lacks
// either row is not listed, so the two have to be written together.
constexpr const char *kSelectRemoteCalendars =
    "SELECT r.calendar_id, r.url, c.name, r.color, c.access_role, r.sync_token, r.ctag FROM remote_calendars r"
    " JOIN calendars c ON c.account_id = r.account_id AND c.id = r.calendar_id WHERE r.account_id = ?1"
    " ORDER BY r.calendar_id";
// The update leaves default_reminder_minutes out, so a value set after the insert survives each
// later save of the calendar.
constexpr const char *kUpsertCalendar =
    "INSERT INTO calendars (account_id, id, name, access_role, default_reminder_minutes) VALUES (?1, ?2, ?3, ?4, NULL)"
    " ON CONFLICT (account_id, id) DO UPDATE SET name = excluded.name, access_role = excluded.access_role";
// The update does not touch sync_token or ctag, so a new address or colour keeps the sync state
// that kSaveSyncState wrote.
constexpr const char *kUpsertRemoteCalendar =
    "INSERT INTO remote_calendars (account_id, calendar_id, url, color) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT (account_id, calendar_id) DO UPDATE SET url = excluded.url, color = excluded.color";
// Deletes from calendars alone. kSelectRemoteCalendars joins on that row, so the calendar drops
// out of its list at once.
constexpr const char *kRemoveCalendar = "DELETE FROM calendars WHERE account_id = ?1 AND id = ?2";
constexpr const char *kSaveSyncState =
    "UPDATE remote_calendars SET sync_token = ?3, ctag = ?4 WHERE account_id = ?1 AND calendar_id = ?2";
constexpr const char *kSelectResources =
    "SELECT url, uid, etag, made_here FROM remote_resources WHERE account_id = ?1 AND calendar_id = ?2 ORDER BY url";
// Lets forget_resource get from an address to the uid that the event rows are stored under.
constexpr const char *kSelectResourceUid =
    "SELECT uid FROM remote_resources WHERE account_id = ?1 AND calendar_id = ?2 AND url = ?3";
// A series and its overrides share one uid, so this takes them all, but only within the one
// calendar.
constexpr const char *kDeleteUidRows =
    "DELETE FROM calendar_events WHERE account_id = ?1 AND calendar_id = ?2 AND uid = ?3";
// Leaves the event rows alone. forget_resource deletes those first, while drop_resource runs this
// by itself.
constexpr const char *kDeleteResource =
    "DELETE FROM remote_resources WHERE account_id = ?1 AND calendar_id = ?2 AND url = ?3";
// A resource made here stays so until its account is settled, whatever is
// written over it meanwhile.
constexpr const char *kRecordResource =
    "INSERT INTO remote_resources (account_id, calendar_id, url, uid, etag, made_here) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT (account_id, calendar_id, url) DO UPDATE SET uid = excluded.uid, etag = excluded.etag,"
    " made_here = MAX(made_here, excluded.made_here)";
// Settles one resource by its address. kSettleMadeHere does the same for a whole account.
constexpr const char *kSettleResource =
    "UPDATE remote_resources SET made_here = 0 WHERE account_id = ?1 AND calendar_id = ?2 AND url = ?3";
// Counts by kind, not by rows in remote_accounts, so every account of the user that isn't local
// uses up a place, Google ones included.
constexpr const char *kCountRemoteAccounts =
    "SELECT count(*) FROM calendar_accounts WHERE user_id = ?1 AND kind <> 'local'";
// The condition on made_here keeps the update from rewriting rows that are settled already.
constexpr const char *kSettleMadeHere =
    "UPDATE remote_resources SET made_here = 0 WHERE account_id = ?1 AND made_here <> 0";

} // namespace

// Returns the id the account is stored under, which is the old one when the same login was
// connected before. Callers have to go on with that id and not with account.account_id, which is
// ignored in that case.
Result<std::string> SqliteStore::save_remote_account(const RemoteAccount &account, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // An immediate transaction takes the write lock before the lookup. Without it another connection
  // could add the same login, or one more account, between the lookup or count and the insert.
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  std::optional<std::string> existing;
  {
    auto find = statement(kFindAccount);
    if (!find) return find.error();
    (*find)->bind(1, account.user_id).bind(2, account.provider).bind(3, account.server_url).bind(4, account.username);
    auto found = sqlite::first_row(**find, sqlite::first_text);
    if (!found) return found.error();
    existing = std::move(*found);
  }
  // A known login gets only its new secret and home address. It adds no account, so the limit
  // below doesn't apply and a user who is at the limit can still reconnect.
  if (existing) {
    auto update = statement(kUpdateRemoteAccount);
    if (!update) return update.error();
    if (auto done = (*update)->bind(1, *existing).bind(2, account.sealed_secret).bind(3, account.home_url).run();
        !done) {
      return done.error();
    }
  } else {
    {
      auto count = statement(kCountRemoteAccounts);
      if (!count) return count.error();
      auto counted = sqlite::first_row((*count)->bind(1, account.user_id), sqlite::first_integer);
      if (!counted) return counted.error();
      // The count is taken before the insert, so reaching the limit already refuses. Were the
      // limit 5, a count of 4 would let the fifth account in and a count of 5 would be an error.
      if (*counted && **counted >= static_cast<std::int64_t>(kMaxRemoteAccountsPerUser)) {
        return Error{"the user has " + std::to_string(kMaxRemoteAccountsPerUser) + " accounts already"};
      }
    }
    // Two rows make up one new account. They share the transaction because kSelectRemoteAccounts
    // joins them, and an account with only one of them would not be listed.
    auto insert = statement(kInsertCalendarAccount);
    if (!insert) return insert.error();
    if (auto done = (*insert)
                        ->bind(1, account.account_id)
                        .bind(2, account.user_id)
                        .bind(3, account.provider)
                        .bind(4, account.email)
                        .bind(5, now)
                        .run();
        !done) {
      return done.error();
    }
    auto remote = statement(kInsertRemoteAccount);
    if (!remote) return remote.error();
    if (auto done = (*remote)
                        ->bind(1, account.account_id)
                        .bind(2, account.provider)
                        .bind(3, account.server_url)
                        .bind(4, account.username)
                        .bind(5, account.sealed_secret)
                        .bind(6, account.home_url)
                        .run();
        !done) {
      return done.error();
    }
  }
  // Neither branch lasts until this succeeds, so a failed commit returns its error and not an id
  // that was never stored.
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return existing ? *existing : account.account_id;
}

// Lists one user's accounts, or with no user_id those of all users, oldest first.
Result<std::vector<RemoteAccount>> SqliteStore::remote_accounts(std::optional<std::string_view> user_id) {
  std::lock_guard lock(mutex_);
  auto select = statement(kSelectRemoteAccounts);
  if (!select) return select.error();
  // SQLite keeps a statement's bound values across a reset. Binding NULL explicitly makes sure
  // that no user from an earlier call is left in ?1.
  if (user_id) {
    (*select)->bind(1, *user_id);
  } else {
    (*select)->bind_null(1);
  }
  return sqlite::rows(**select, [](const sqlite::Row &row) {
    // Filled by position from kSelectRemoteAccounts. The first eight fields are all text, so two
    // swapped columns would still compile.
    return RemoteAccount{row.text(0),
                         row.text(1),
                         row.text(2),
                         row.text(3),
                         row.text(4),
                         row.text(5),
                         row.text(6),
                         row.text(7),
                         row.integer(8),
                         row.text(9),
                         static_cast<int>(row.integer(10)),
                         row.integer(11) != 0,
                         row.integer(12)};
  });
}

// Gives false, not an error, when nothing was deleted: the id is unknown, belongs to another user
// or is the local account's.
Result<bool> SqliteStore::remove_account(std::string_view user_id, std::string_view account_id) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto remove = statement(kRemoveAccount);
  if (!remove) return remove.error();
  if (auto done = (*remove)->bind(1, user_id).bind(2, account_id).run(); !done) return done.error();
  // Counts the rows the last statement deleted itself, without any that foreign keys took along,
  // so it is 1 or 0 here. It has to be read before the token delete runs, which would replace the
  // number.
  const bool removed = sqlite3_changes(db_.handle()) > 0;
  if (removed) {
    // Google tokens a sign-in handed over are the credentials of a Google
    // account too: they go with the user's last one.
    auto forget = statement(kForgetGoogleTokens);
    if (!forget) return forget.error();
    if (auto done = (*forget)->bind(1, user_id).run(); !done) return done.error();
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return removed;
}

// The secret arrives sealed and is stored as given. An id without a row updates nothing.
Result<void> SqliteStore::save_remote_secret(std::string_view account_id, std::string_view sealed_secret) {
  std::lock_guard lock(mutex_);
  auto update = statement(kSaveSecret);
  if (!update) return update.error();
  return (*update)->bind(1, account_id).bind(2, sealed_secret).run();
}

// An empty error records a success and moves both times; any other text moves only synced_at.
// After a success at 200 and a failure at 300, synced_at is 300 and synced_ok_at is still 200.
Result<void> SqliteStore::record_sync(std::string_view account_id, std::int64_t when, std::string_view error) {
  std::lock_guard lock(mutex_);
  auto update = statement(kRecordSync);
  if (!update) return update.error();
  return (*update)->bind(1, account_id).bind(2, when).bind(3, error).run();
}

// Settles just the listed addresses of one calendar, in one transaction, so a failure part way
// settles none of them. Resources made here that are not on the list go on waiting.
Result<void> SqliteStore::settle_resources(std::string_view account_id, std::string_view calendar_id,
                                           const std::vector<std::string> &urls) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  for (const auto &url : urls) {
    auto update = statement(kSettleResource);
    if (!update) return update.error();
    if (auto done = (*update)->bind(1, account_id).bind(2, calendar_id).bind(3, url).run(); !done) return done.error();
  }
  return transaction->commit();
}

// True adds one and false sets the count to 0. A sync that starts, dies and starts again leaves 2;
// when that second one ends, the count is 0.
Result<void> SqliteStore::mark_sync_running(std::string_view account_id, bool running) {
  std::lock_guard lock(mutex_);
  auto update = statement(kMarkSyncRunning);
  if (!update) return update.error();
  return (*update)->bind(1, account_id).bind(2, std::int64_t{running ? 1 : 0}).run();
}

// The error given here replaces the sentence of the last sync, since both are kept in sync_error.
Result<void> SqliteStore::quarantine_account(std::string_view account_id, std::string_view error) {
  std::lock_guard lock(mutex_);
  auto update = statement(kQuarantine);
  if (!update) return update.error();
  return (*update)->bind(1, account_id).bind(2, error).run();
}

// Works across all calendars of the account, where settle_resources goes address by address.
Result<void> SqliteStore::settle_made_here(std::string_view account_id) {
  std::lock_guard lock(mutex_);
  auto update = statement(kSettleMadeHere);
  if (!update) return update.error();
  return (*update)->bind(1, account_id).run();
}

Result<std::vector<RemoteCalendar>> SqliteStore::remote_calendars(std::string_view account_id) {
  std::lock_guard lock(mutex_);
  auto select = statement(kSelectRemoteCalendars);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, account_id), [](const sqlite::Row &row) {
    return RemoteCalendar{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6)};
  });
}

// Writes both halves of a calendar in one transaction, since remote_calendars lists it only when
// both are there. The sync token and ctag in the argument are not stored; save_sync_state does
// that.
Result<void> SqliteStore::save_remote_calendar(std::string_view account_id, const RemoteCalendar &calendar) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto upsert = statement(kUpsertCalendar);
  if (!upsert) return upsert.error();
  if (auto done = (*upsert)
                      ->bind(1, account_id)
                      .bind(2, calendar.calendar_id)
                      .bind(3, calendar.name)
                      .bind(4, calendar.access_role)
                      .run();
      !done) {
    return done.error();
  }
  auto remote = statement(kUpsertRemoteCalendar);
  if (!remote) return remote.error();
  if (auto done = (*remote)
                      ->bind(1, account_id)
                      .bind(2, calendar.calendar_id)
                      .bind(3, calendar.url)
                      .bind(4, calendar.color)
                      .run();
      !done) {
    return done.error();
  }
  return transaction->commit();
}

// A calendar id that has no row deletes nothing and is no error.
Result<void> SqliteStore::remove_remote_calendar(std::string_view account_id, std::string_view calendar_id) {
  std::lock_guard lock(mutex_);
  auto remove = statement(kRemoveCalendar);
  if (!remove) return remove.error();
  return (*remove)->bind(1, account_id).bind(2, calendar_id).run();
}

// Updates an existing row and never inserts one, so save_remote_calendar has to come first or the
// state is not kept. Both values are replaced together; passing an empty one clears it.
Result<void> SqliteStore::save_sync_state(std::string_view account_id, std::string_view calendar_id,
                                          std::string_view sync_token, std::string_view ctag) {
  std::lock_guard lock(mutex_);
  auto update = statement(kSaveSyncState);
  if (!update) return update.error();
  // An empty view may carry no pointer, which would bind as NULL: "no
  // token" is stored as empty text.
  auto text = [](std::string_view v) { return v.data() ? v : std::string_view(""); };
  return (*update)->bind(1, account_id).bind(2, calendar_id).bind(3, text(sync_token)).bind(4, text(ctag)).run();
}

// Comes back ordered by address, so the result does not depend on the order the resources were
// written in.
Result<std::vector<RemoteResource>> SqliteStore::remote_resources(std::string_view account_id,
                                                                  std::string_view calendar_id) {
  std::lock_guard lock(mutex_);
  auto select = statement(kSelectResources);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, account_id).bind(2, calendar_id), [](const sqlite::Row &row) {
    return RemoteResource{row.text(0), row.text(1), row.text(2), row.integer(3) != 0};
  });
}

// Removes a resource together with the events it brought. All steps share one transaction, so no
// event stays behind without its record, nor a record without its events.
Result<void> SqliteStore::forget_resource(std::string_view account_id, std::string_view calendar_id,
                                          std::string_view url) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  std::string uid;
  {
    // The uid has to be read before the record is deleted, as it is looked up there by address.
    auto select = statement(kSelectResourceUid);
    if (!select) return select.error();
    auto found =
        sqlite::first_row((*select)->bind(1, account_id).bind(2, calendar_id).bind(3, url), sqlite::first_text);
    if (!found) return found.error();
    if (*found) uid = std::move(**found);
  }
  // An unknown address, or a record with no uid, leaves this empty. Deleting by an empty uid would
  // take every event of the calendar stored without one.
  if (!uid.empty()) {
    auto rows = statement(kDeleteUidRows);
    if (!rows) return rows.error();
    if (auto done = (*rows)->bind(1, account_id).bind(2, calendar_id).bind(3, uid).run(); !done) return done.error();
  }
  auto record = statement(kDeleteResource);
  if (!record) return record.error();
  if (auto done = (*record)->bind(1, account_id).bind(2, calendar_id).bind(3, url).run(); !done) return done.error();
  return transaction->commit();
}

Result<void> SqliteStore::save_resource(std::string_view account_id, std::string_view calendar_id,
                                        const RemoteResource &resource) {
  std::lock_guard lock(mutex_);
  return record_resource(account_id, calendar_id, resource);
}

// Takes no lock itself: the caller holds mutex_, as save_resource does. Saving false for made_here
// doesn't clear a stored 1, since the statement keeps the larger of the two.
Result<void> SqliteStore::record_resource(std::string_view account_id, std::string_view calendar_id,
                                          const RemoteResource &resource) {
  auto record = statement(kRecordResource);
  if (!record) return record.error();
  return (*record)
      ->bind(1, account_id)
      .bind(2, calendar_id)
      .bind(3, resource.url)
      .bind(4, resource.uid)
      .bind(5, resource.etag)
      .bind(6, std::int64_t{resource.made_here ? 1 : 0})
      .run();
}

// Deletes the record only and leaves its events in the calendar; forget_resource removes both.
Result<void> SqliteStore::drop_resource(std::string_view account_id, std::string_view calendar_id,
                                        std::string_view url) {
  std::lock_guard lock(mutex_);
  auto remove = statement(kDeleteResource);
  if (!remove) return remove.error();
  return (*remove)->bind(1, account_id).bind(2, calendar_id).bind(3, url).run();
}

} // namespace plumdial::storage
