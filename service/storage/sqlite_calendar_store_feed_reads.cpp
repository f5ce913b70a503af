// The calendar store's reads, on the pool of readers: the accounts and
// calendars a feed lists, the events it expands, and the generations that
// tell a kept feed whether it is still current.
#include "storage/sqlite_event_rows.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

namespace {

// The account id is derived from the user id, so two first feeds of one user that both miss the
// reader's check insert the same key. The second insert then does nothing, and the stored email
// and created_at stay as first written.
constexpr const char *kInsertAccount =
    "INSERT INTO calendar_accounts (id, user_id, kind, email, created_at) VALUES (?1, ?2, 'local', ?3, ?4)"
    " ON CONFLICT (id) DO NOTHING";
// The conflict key is the pair of account and calendar id, because each user's local calendar has
// the same id under a different account. A row already there keeps its name, role and reminder.
constexpr const char *kInsertLocalCalendar =
    "INSERT INTO calendars (account_id, id, name, access_role, default_reminder_minutes)"
    " VALUES (?1, ?2, 'Calendar', 'owner', 10) ON CONFLICT (account_id, id) DO NOTHING";
constexpr const char *kHasLocalCalendar = "SELECT 1 FROM calendars WHERE account_id = ?1 AND id = ?2";
// The comparison kind = 'local' gives 1 or 0, so descending order puts the local account first.
// The id breaks ties between accounts created at the same time, which keeps the order stable from
// one read to the next.
constexpr const char *kSelectAccounts =
    "SELECT id, email FROM calendar_accounts WHERE user_id = ?1 ORDER BY kind = 'local' DESC, created_at, id";
// The left join keeps calendars that have no row in remote_calendars; an inner join would drop
// them from the list. Their missing color becomes an empty string, so column 5 is never null.
constexpr const char *kSelectCalendars =
    "SELECT c.id, c.account_id, c.name, c.access_role, c.default_reminder_minutes, COALESCE(r.color, '')"
    " FROM calendars c JOIN calendar_accounts a ON a.id = c.account_id"
    " LEFT JOIN remote_calendars r ON r.account_id = c.account_id AND r.calendar_id = c.id"
    " WHERE a.user_id = ?1 ORDER BY a.kind = 'local' DESC,"
    " a.created_at, a.id, c.id";
constexpr const char *kCountEvents =
    "SELECT COUNT(*) FROM calendar_events e JOIN calendar_accounts a ON a.id = e.account_id WHERE a.user_id = ?1";

} // namespace

// Looks for the local calendar through a reader first, and takes the write lock only if it isn't
// there. The record returned carries the email passed in, while an existing row keeps the one it
// has. For user "42" the account id is "local:42".
Result<calendar::AccountRecord> SqliteStore::ensure_local_account(std::string_view user_id, std::string_view email) {
  const std::string account_id = "local:" + std::string(user_id);
  {
    // Every feed asks; only a user's first needs the writer.
    auto lease = reader();
    if (!lease) return lease.error();
    auto select = (*lease)->statement(kHasLocalCalendar);
    if (!select) return select.error();
    // The calendar is the later of the two inserts below and both commit together, so finding it
    // means this function's account row was written too. Looking for the account alone would say
    // nothing of the calendar.
    auto found = sqlite::has_row((*select)->bind(1, account_id).bind(2, kLocalCalendarId));
    if (!found) return found.error();
    if (*found) return calendar::AccountRecord{account_id, std::string(email)};
  }
  // The block above has ended, so the lease isn't held while waiting here. Another call may have
  // made the rows since the check; the inserts allow for that by ignoring conflicts. This is the
  // same mutex write_group holds while it uses db_.
  std::lock_guard lock(mutex_);
  // One transaction for both rows: a failure at the second insert returns before the commit, so no
  // account is left without its calendar.
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto account = statement(kInsertAccount);
  if (!account) return account.error();
  if (auto done = (*account)->bind(1, account_id).bind(2, user_id).bind(3, email).bind(4, unix_now()).run(); !done) {
    return done.error();
  }
  auto calendar = statement(kInsertLocalCalendar);
  if (!calendar) return calendar.error();
  if (auto done = (*calendar)->bind(1, account_id).bind(2, kLocalCalendarId).run(); !done) return done.error();
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return calendar::AccountRecord{account_id, std::string(email)};
}

Result<std::vector<calendar::AccountRecord>> SqliteStore::accounts(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectAccounts);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, user_id), [](const sqlite::Row &row) {
    return calendar::AccountRecord{row.text(0), row.text(1)};
  });
}

Result<std::vector<calendar::CalendarRecord>> SqliteStore::calendars(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectCalendars);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, user_id), [](const sqlite::Row &row) {
    calendar::CalendarRecord record{row.text(0), row.text(1), row.text(2), row.text(3), std::nullopt, {}};
    // A null reminder stays nullopt, which keeps "no default" apart from a default of 0 minutes.
    if (!row.is_null(4)) record.default_reminder_minutes = static_cast<int>(row.integer(4));
    record.color = row.text(5);
    return record;
  });
}

// The five values are bound in the same order as the first five in events_near_among, which adds
// the id as a sixth. Both hand their rows to read_event, so the two queries must yield the columns
// it expects.
Result<std::vector<calendar::EventRecord>>
SqliteStore::events_near(std::string_view user_id, std::string_view account_id, std::string_view calendar_id,
                         std::string_view first_day, std::string_view end_day) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectEvents);
  if (!select) return select.error();
  return sqlite::rows(
      (*select)->bind(1, user_id).bind(2, account_id).bind(3, calendar_id).bind(4, first_day).bind(5, end_day),
      read_event);
}

// Lists the ids changed after since, up to the newest entry in the log. When complete is false the
// ids are left empty and say nothing about what changed, so the caller can't take that as "no
// changes"; when it is true, an empty list means just that.
Result<EventChanges> SqliteStore::event_changes(std::string_view user_id, std::string_view account_id,
                                                std::string_view calendar_id, std::int64_t since, std::size_t limit) {
  auto lease = reader();
  if (!lease) return lease.error();
  // One snapshot: the log's bounds and the ids between them agree.
  if (auto began = (*lease)->db.exec("BEGIN"); !began) return began.error();
  // Declared after the lease, so it is destroyed first, while the connection is still held. It
  // ends the transaction on every return below, errors included, and rolls back if the commit
  // fails.
  struct End {
    ReaderLease &lease;
    // A reader left inside a transaction would answer its old snapshot for good.
    ~End() {
      if (!lease->db.exec("COMMIT")) (void)lease->db.exec("ROLLBACK");
    }
  } end{*lease};
  // Each bound its own query: one with both scans the whole log.
  auto bounds = (*lease)->statement("SELECT COALESCE((SELECT MIN(seq) FROM calendar_event_changes), 0),"
                                    " COALESCE((SELECT MAX(seq) FROM calendar_event_changes), 0)");
  if (!bounds) return bounds.error();
  auto found = sqlite::first_row(**bounds, [](const sqlite::Row &row) {
    return std::pair{row.integer(0), row.integer(1)};
  });
  if (!found) return found.error();
  if (!*found) return Error{"the change log can't be read"};
  // An empty log reads as 0 and 0. A since of 0 then gets a complete, empty answer, and anything
  // greater counts as ahead of the log.
  const auto [oldest, newest] = **found;
  // The newest position is filled in before any check, so an incomplete answer also tells where
  // the log stood. With entries 5 to 9 kept, a since of 4 can be answered because 5 is the next
  // entry; a since of 3 can't, as 4 is gone.
  EventChanges changes{.through = newest, .complete = false, .ids = {}};
  // Ahead of the log (a store put back from a copy) or behind what it still keeps.
  if (since < 0 || since > newest || (oldest > 0 && since < oldest - 1)) return changes;
  // DISTINCT makes the limit count events, not log entries: an event changed three times takes one
  // place.
  auto select = (*lease)->statement(
      "SELECT DISTINCT id FROM calendar_event_changes WHERE account_id = ?1 AND calendar_id = ?2 AND seq > ?3"
      " AND seq <= ?4 LIMIT ?5");
  if (!select) return select.error();
  // One more than the limit is asked for, to tell a full list from a cut one. With a limit of 100,
  // 100 ids are a complete answer, and a 101st shows there are too many.
  auto ids = sqlite::rows((*select)
                              ->bind(1, account_id)
                              .bind(2, calendar_id)
                              .bind(3, since)
                              .bind(4, newest)
                              .bind(5, static_cast<std::int64_t>(limit) + 1),
                          [](const sqlite::Row &row) { return row.text(0); });
  if (!ids) return ids.error();
  (void)user_id; // the rows are read for the user by events_near_among
  if (ids->size() > limit) return changes;
  changes.complete = true;
  changes.ids = std::move(*ids);
  return changes;
}

// Reads the current rows for a list of ids, such as the one event_changes gives. An id with no
// matching row is skipped without an error, so the result can be shorter than the list; it keeps
// the list's order. The lease is its own, outside event_changes' snapshot, so a row may be newer
// than the position that listed it.
Result<std::vector<calendar::EventRecord>>
SqliteStore::events_near_among(std::string_view user_id, std::string_view account_id, std::string_view calendar_id,
                               std::string_view first_day, std::string_view end_day,
                               const std::vector<std::string> &ids) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectEventNear);
  if (!select) return select.error();
  std::vector<calendar::EventRecord> found;
  for (const auto &id : ids) {
    auto row = sqlite::first_row((*select)
                                     ->bind(1, user_id)
                                     .bind(2, account_id)
                                     .bind(3, calendar_id)
                                     .bind(4, first_day)
                                     .bind(5, end_day)
                                     .bind(6, id),
                                 read_event);
    if (!row) return row.error();
    // The outer result tells whether the read worked, the inner optional whether a row matched.
    if (*row) found.push_back(std::move(**row));
  }
  return found;
}

Result<std::int64_t> SqliteStore::calendar_generation() {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement("SELECT value FROM calendar_generation WHERE id = 1");
  if (!select) return select.error();
  auto generation = sqlite::first_row(**select, sqlite::first_integer);
  if (!generation) return generation.error();
  // The single row with id 1 is expected to exist, so its absence is an error here, whereas
  // user_generation takes a missing row as 0.
  if (!*generation) return Error{"the calendar generation is missing"};
  return **generation;
}

Result<std::int64_t> SqliteStore::user_generation(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement("SELECT value FROM user_calendar_generation WHERE user_id = ?1");
  if (!select) return select.error();
  auto generation = sqlite::first_row((*select)->bind(1, user_id), sqlite::first_integer);
  if (!generation) return generation.error();
  // A user nothing was written for yet: their calendars stand as they are
  // until the first write makes the row.
  return generation->value_or(0);
}

Result<std::size_t> SqliteStore::event_count(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto count = (*lease)->statement(kCountEvents);
  if (!count) return count.error();
  auto counted = sqlite::first_row((*count)->bind(1, user_id), sqlite::first_integer);
  if (!counted) return counted.error();
  // COUNT yields a row even when nothing matches, so a user without events gets 0 from the query
  // itself.
  return static_cast<std::size_t>(counted->value_or(0));
}

// Gives back a list because several rows may share a uid; one_event would keep just the first.
Result<std::vector<calendar::EventRecord>> SqliteStore::events_with_uid(std::string_view user_id,
                                                                        std::string_view account_id,
                                                                        std::string_view calendar_id,
                                                                        std::string_view uid) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectByUid);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, user_id).bind(2, account_id).bind(3, calendar_id).bind(4, uid), read_event);
}

// The query passed in must take the user, account, calendar and key as parameters 1 to 4, and
// select the columns read_event reads. No match is an empty optional, not an error.
Result<std::optional<calendar::EventRecord>> SqliteStore::one_event(const char *sql, std::string_view user_id,
                                                                    std::string_view account_id,
                                                                    std::string_view calendar_id,
                                                                    std::string_view key) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(sql);
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, user_id).bind(2, account_id).bind(3, calendar_id).bind(4, key),
                           read_event);
}

Result<std::optional<calendar::EventRecord>> SqliteStore::event(std::string_view user_id, std::string_view account_id,
                                                                std::string_view calendar_id, std::string_view id) {
  return one_event(kSelectEvent, user_id, account_id, calendar_id, id);
}

// Differs from event only in the query, which takes the request id as its fourth parameter. An
// empty optional means no stored event matched that request.
Result<std::optional<calendar::EventRecord>> SqliteStore::event_by_request(std::string_view user_id,
                                                                           std::string_view account_id,
                                                                           std::string_view calendar_id,
                                                                           std::string_view request_id) {
  return one_event(kSelectByRequest, user_id, account_id, calendar_id, request_id);
}

} // namespace plumdial::storage
