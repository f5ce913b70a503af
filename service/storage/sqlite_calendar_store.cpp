// The calendar part of the SQLite store.
#include <algorithm>
#include <chrono>
#include <map>

#include <nlohmann/json.hpp>

#include "auth/crypto.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

using sqlite::Using;

namespace {

// Whole seconds of the system clock, which can be set back, so later writes don't always carry a
// larger time.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Stored lists are written with invalid UTF-8 replaced rather than throwing:
// their texts come from files and servers.
std::string safe_dump(const nlohmann::json &value) {
  // -1 gives the compact form without spaces, and `false` keeps non-ASCII text as UTF-8 instead of
  // escaping it. The compact form matters: an empty list becomes exactly "[]", which the readers
  // below and the rdates test in kSelectEvents compare literally.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string text_list(const std::vector<std::string> &items) { return safe_dump(nlohmann::json(items)); }

// Tolerant on purpose: parsing with exceptions off turns broken JSON into a discarded value, which
// is not an array and so gives an empty list. Items that aren't strings are skipped, so
// ["a",1,"b"] gives a and b.
std::vector<std::string> read_text_list(const std::string &text) {
  if (text == "[]") return {}; // most rows: no need to parse
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  std::vector<std::string> items;
  if (!parsed.is_array()) return items;
  for (const auto &item : parsed) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

// The key names here are the ones read_attendees looks up, so the two functions have to change
// together.
std::string attendee_list(const std::vector<calendar::Attendee> &attendees) {
  auto list = nlohmann::json::array();
  for (const auto &a : attendees) {
    list.push_back({{"email", a.email},
                    {"displayName", a.display_name},
                    {"responseStatus", a.response_status},
                    {"organizer", a.organizer},
                    {"optional", a.optional}});
  }
  return safe_dump(list);
}

// The reverse of attendee_list. Broken JSON or anything but an array gives no attendees, so one
// bad row doesn't fail a whole calendar read.
std::vector<calendar::Attendee> read_attendees(const std::string &text) {
  if (text == "[]") return {}; // most rows: no need to parse
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  std::vector<calendar::Attendee> attendees;
  if (!parsed.is_array()) return attendees;
  for (const auto &item : parsed) {
    // The order of the tests counts: operator[] on a const object needs the key to be there, so
    // contains() has to come before it. An entry without a text email is dropped, while the other
    // members fall back to defaults when missing.
    if (!item.is_object() || !item.contains("email") || !item["email"].is_string()) continue;
    attendees.push_back({item["email"].get<std::string>(), item.value("displayName", ""),
                         item.value("responseStatus", "needsAction"), item.value("organizer", false),
                         item.value("optional", false)});
  }
  return attendees;
}

// DO NOTHING lets two first requests for one user both succeed: the second finds the row and
// leaves its email and creation time as they are.
constexpr const char *kInsertAccount =
    "INSERT INTO calendar_accounts (id, user_id, kind, email, created_at) VALUES (?1, ?2, 'local', ?3, ?4)"
    " ON CONFLICT (id) DO NOTHING";
constexpr const char *kInsertLocalCalendar =
    "INSERT INTO calendars (account_id, id, name, access_role, default_reminder_minutes)"
    " VALUES (?1, ?2, 'Calendar', 'owner', 10) ON CONFLICT (account_id, id) DO NOTHING";
constexpr const char *kHasLocalCalendar = "SELECT 1 FROM calendars WHERE account_id = ?1 AND id = ?2";
// The comparison kind = 'local' yields 1 or 0, so sorting it downwards puts the local account
// first and the others after it by age.
constexpr const char *kSelectAccounts =
    "SELECT id, email FROM calendar_accounts WHERE user_id = ?1 ORDER BY kind = 'local' DESC, created_at, id";
// The LEFT JOIN keeps calendars that have no remote_calendars row, and their color becomes an
// empty text. calendars() reads these columns by position.
constexpr const char *kSelectCalendars =
    "SELECT c.id, c.account_id, c.name, c.access_role, c.default_reminder_minutes, COALESCE(r.color, '')"
    " FROM calendars c JOIN calendar_accounts a ON a.id = c.account_id"
    " LEFT JOIN remote_calendars r ON r.account_id = c.account_id AND r.calendar_id = c.id"
    " WHERE a.user_id = ?1 ORDER BY a.kind = 'local' DESC,"
    " a.created_at, a.id, c.id";
// Counts stored rows over all of the user's accounts. A series is one row however often it
// repeats, and each stored override or cancelled event adds one.
constexpr const char *kCountEvents =
    "SELECT COUNT(*) FROM calendar_events e JOIN calendar_accounts a ON a.id = e.account_id WHERE a.user_id = ?1";
// Joins through the account, because calendars carry an account id but no user id.
constexpr const char *kOwnsCalendar =
    "SELECT 1 FROM calendars c JOIN calendar_accounts a ON a.id = c.account_id"
    " WHERE a.user_id = ?1 AND c.account_id = ?2 AND c.id = ?3";
// Columns 0 to 28 as read_event reads them by position: id is 0, reminder_set 16, end_later 28. A
// new column is best added at the end, together with a line there.
#define PLUMDIAL_EVENT_COLUMNS                                                                                   \
  "e.id, e.calendar_id, e.uid, e.recurrence_id, e.title, e.description, e.location, e.color_id, e.all_day,"    \
  " e.start_wall, e.end_wall, e.zone, e.rrule, e.exdates, e.rdates, e.attendees, e.reminder_set,"              \
  " e.reminder_minutes, e.version, e.cancelled, e.visibility, e.transparency, e.guests_can_modify,"            \
  " e.guests_can_invite_others, e.guests_can_see_other_guests, e.attachments, e.request_id, e.start_later,"   \
  " e.end_later"
// The join on the account ties each read to its owner: an account id belonging to another user
// gives no rows. It takes up ?1 to ?3, so the queries built on it number their own parameters from
// ?4.
#define PLUMDIAL_USERS_EVENTS                                                                                    \
  " FROM calendar_events e JOIN calendar_accounts a ON a.id = e.account_id"                                    \
  " WHERE a.user_id = ?1 AND e.account_id = ?2 AND e.calendar_id = ?3"
// Series and overrides whatever their start; single events by their stored
// wall times, which the caller's bounds already widen by a day each side.
constexpr const char *kSelectEvents =
    "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS
    " AND (e.rrule <> '' OR e.rdates <> '[]' OR e.recurrence_id <> '' OR (e.start_wall < ?5 AND e.end_wall >= ?4))"
    " ORDER BY e.start_wall, e.id";
constexpr const char *kSelectEvent = "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS " AND e.id = ?4";
// Sorting by recurrence_id puts the row with an empty one, the series itself, ahead of its
// overrides.
constexpr const char *kSelectByUid =
    "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS " AND e.uid = ?4 ORDER BY e.recurrence_id, e.id";
// Events made without a request id hold an empty text, so the last condition stops an empty key
// from matching them.
constexpr const char *kSelectByRequest =
    "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS " AND e.request_id = ?4 AND ?4 <> ''";
#undef PLUMDIAL_USERS_EVENTS
#undef PLUMDIAL_EVENT_COLUMNS
// Takes no user id: write_one checks that the user owns the calendar before it runs this.
constexpr const char *kSelectVersion =
    "SELECT version FROM calendar_events WHERE account_id = ?1 AND calendar_id = ?2 AND id = ?3";
constexpr const char *kDeleteEvent =
    "DELETE FROM calendar_events WHERE account_id = ?1 AND calendar_id = ?2 AND id = ?3";
// A put replaces every member but the request id, which only a create sets.
constexpr const char *kUpsertEvent =
    "INSERT INTO calendar_events (account_id, calendar_id, id, uid, recurrence_id, title, description, location,"
    " color_id, all_day, start_wall, end_wall, zone, rrule, exdates, rdates, attendees, reminder_set,"
    " reminder_minutes, cancelled, version, updated_at, visibility, transparency, guests_can_modify,"
    " guests_can_invite_others, guests_can_see_other_guests, attachments, request_id, start_later, end_later)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22,"
    " ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31)"
    " ON CONFLICT (account_id, calendar_id, id) DO UPDATE SET uid = excluded.uid,"
    " recurrence_id = excluded.recurrence_id, title = excluded.title, description = excluded.description,"
    " location = excluded.location, color_id = excluded.color_id, all_day = excluded.all_day,"
    " start_wall = excluded.start_wall, end_wall = excluded.end_wall, zone = excluded.zone, rrule = excluded.rrule,"
    " exdates = excluded.exdates, rdates = excluded.rdates, attendees = excluded.attendees,"
    " reminder_set = excluded.reminder_set, reminder_minutes = excluded.reminder_minutes,"
    " cancelled = excluded.cancelled, version = excluded.version, updated_at = excluded.updated_at,"
    " visibility = excluded.visibility, transparency = excluded.transparency,"
    " guests_can_modify = excluded.guests_can_modify, guests_can_invite_others = excluded.guests_can_invite_others,"
    " guests_can_see_other_guests = excluded.guests_can_see_other_guests, attachments = excluded.attachments,"
    " start_later = excluded.start_later, end_later = excluded.end_later";
// Imports keep what the calendar already holds (same uid and recurrence id).
constexpr const char *kInsertEvent =
    "INSERT INTO calendar_events (account_id, calendar_id, id, uid, recurrence_id, title, description, location,"
    " color_id, all_day, start_wall, end_wall, zone, rrule, exdates, rdates, attendees, reminder_set,"
    " reminder_minutes, cancelled, version, updated_at, visibility, transparency, guests_can_modify,"
    " guests_can_invite_others, guests_can_see_other_guests, attachments, request_id, start_later, end_later)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22,"
    " ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31)"
    " ON CONFLICT DO NOTHING";

// A missing type is left out of the JSON and not stored as an empty text; read_attachments turns
// the absence back into an empty mime_type.
std::string attachment_list(const std::vector<calendar::Attachment> &attachments) {
  auto list = nlohmann::json::array();
  for (const auto &a : attachments) {
    nlohmann::json item{{"fileUrl", a.file_url}, {"title", a.title}};
    if (!a.mime_type.empty()) item["mimeType"] = a.mime_type;
    list.push_back(std::move(item));
  }
  return safe_dump(list);
}

// The reverse of attachment_list, with the same tolerance as read_attendees: unreadable text gives
// an empty list, and an entry without a text fileUrl is skipped.
std::vector<calendar::Attachment> read_attachments(const std::string &text) {
  if (text == "[]") return {}; // most rows: no need to parse
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  std::vector<calendar::Attachment> attachments;
  if (!parsed.is_array()) return attachments;
  for (const auto &item : parsed) {
    if (!item.is_object() || !item.contains("fileUrl") || !item["fileUrl"].is_string()) continue;
    attachments.push_back({item["fileUrl"].get<std::string>(), item.value("title", ""), item.value("mimeType", "")});
  }
  return attachments;
}

// A flag has three states: yes, no and not stated. The last is stored as NULL, so that it isn't
// read back as a plain no.
void bind_flag(sqlite::Statement &s, int index, const std::optional<bool> &flag) {
  if (flag) {
    s.bind(index, std::int64_t{*flag});
  } else {
    s.bind_null(index);
  }
}

// Checks for NULL before reading, since as an integer it would come out as 0 and turn "not stated"
// into false.
std::optional<bool> read_flag(sqlite::Statement &row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.integer(column) != 0;
}

// Binds ?4 onwards of kInsertEvent / kUpsertEvent; the caller binds the
// account, calendar and id.
void bind_event(sqlite::Statement &s, const calendar::EventRecord &e, const std::string &id, std::int64_t now) {
  // Without a uid of its own an event takes its id, so id "x" is stored with uid "x" and
  // events_with_uid can find it. A uid that is present is kept as it is.
  s.bind(4, e.uid.empty() ? id : e.uid).bind(5, e.recurrence_id);
  s.bind(6, e.title).bind(7, e.description).bind(8, e.location).bind(9, e.color_id);
  s.bind(10, std::int64_t{e.all_day}).bind(11, e.start).bind(12, e.end).bind(13, e.zone).bind(14, e.rrule);
  s.bind(15, text_list(e.exdates)).bind(16, text_list(e.rdates)).bind(17, attendee_list(e.attendees));
  // reminder_minutes is an optional inside an optional, spread over two columns. Unset is stored
  // as 0 and NULL; set but holding no minutes as 1 and NULL; 15 minutes as 1 and 15. Without the
  // first column, the first two cases would look the same.
  s.bind(18, std::int64_t{e.reminder_minutes.has_value()});
  if (e.reminder_minutes && *e.reminder_minutes) {
    s.bind(19, std::int64_t{**e.reminder_minutes});
  } else {
    s.bind_null(19);
  }
  // The version is stored as the record carries it. Nothing in this function or in the SQL raises
  // it, so callers must set it first.
  s.bind(20, std::int64_t{e.cancelled}).bind(21, e.version).bind(22, now);
  s.bind(23, e.visibility).bind(24, e.transparency);
  bind_flag(s, 25, e.guests_can_modify);
  bind_flag(s, 26, e.guests_can_invite_others);
  bind_flag(s, 27, e.guests_can_see_other_guests);
  // The request id is bound for both statements because they share their numbering, though
  // kUpsertEvent uses it only when it inserts a new row.
  s.bind(28, attachment_list(e.attachments)).bind(29, e.request_id);
  s.bind(30, std::int64_t{e.start_later}).bind(31, std::int64_t{e.end_later});
}

// The reverse of bind_event, but numbered by PLUMDIAL_EVENT_COLUMNS: columns count from 0 while
// parameters count from 1, and the two lists differ in order. The version is column 18 here and
// parameter 21 there.
calendar::EventRecord read_event(sqlite::Statement &row) {
  calendar::EventRecord e;
  e.id = row.text(0);
  e.calendar_id = row.text(1);
  e.uid = row.text(2);
  e.recurrence_id = row.text(3);
  e.title = row.text(4);
  e.description = row.text(5);
  e.location = row.text(6);
  e.color_id = row.text(7);
  e.all_day = row.integer(8) != 0;
  e.start = row.text(9);
  e.end = row.text(10);
  e.zone = row.text(11);
  e.rrule = row.text(12);
  e.exdates = read_text_list(row.text(13));
  e.rdates = read_text_list(row.text(14));
  e.attendees = read_attendees(row.text(15));
  // Undoes the two-column form: reminder_set 0 leaves the outer optional unset, 1 with NULL gives
  // an outer value with no minutes inside, and 1 with 15 gives 15.
  if (row.integer(16) != 0) {
    e.reminder_minutes = row.is_null(17) ? std::optional<int>() : std::optional<int>(static_cast<int>(row.integer(17)));
  }
  e.version = row.integer(18);
  e.cancelled = row.integer(19) != 0;
  e.visibility = row.text(20);
  e.transparency = row.text(21);
  e.guests_can_modify = read_flag(row, 22);
  e.guests_can_invite_others = read_flag(row, 23);
  e.guests_can_see_other_guests = read_flag(row, 24);
  e.attachments = read_attachments(row.text(25));
  e.request_id = row.text(26);
  e.start_later = row.integer(27) != 0;
  e.end_later = row.integer(28) != 0;
  return e;
}

} // namespace

// Prepares each text once per reader and hands out a pointer into that reader's cache, so the
// pointer is good only while the lease is held. A failed prepare is not stored, and the next call
// tries again. Since the lookup goes by address, pass a constant or a literal, not a temporary
// string.
Result<sqlite::Statement *> SqliteStore::Reader::statement(const char *sql) {
  if (auto found = statements.find(sql); found != statements.end()) return &found->second;
  auto prepared = db.prepare(sql);
  if (!prepared) return prepared.error();
  return &statements.emplace(sql, std::move(*prepared)).first->second;
}

// Returns the reader to the pool together with its prepared statements. If the pool already holds
// kKeptReaders, reader_ keeps its pointer and closes the connection when the members are
// destroyed, which is after the lock has been released. A lease that was moved from has no reader
// and does nothing.
SqliteStore::ReaderLease::~ReaderLease() {
  if (!reader_) return;
  std::lock_guard lock(store_.readers_mutex_);
  if (store_.readers_.size() < kKeptReaders) store_.readers_.push_back(std::move(reader_));
}

void SqliteStore::release_idle_memory() {
  // Readers in the pool are used by no one while readers_mutex_ is held. Past
  // the few a quiet service uses, they close: each maps the file on its own,
  // so the pages a burst touched stay resident once per reader it opened.
  std::vector<std::unique_ptr<Reader>> closing;
  {
    // The surplus readers are only moved into `closing` here. That vector outlives this block, so
    // their connections close after the mutex is free and don't hold up calls that want a reader.
    std::lock_guard lock(readers_mutex_);
    while (readers_.size() > kIdleReaders) {
      closing.push_back(std::move(readers_.back()));
      readers_.pop_back();
    }
    // The readers that stay open give back what page cache they can, but keep their connection and
    // prepared statements.
    for (auto &kept : readers_) sqlite3_db_release_memory(kept->db.handle());
  }
}

// Takes a reader from the pool, or opens one if none is idle. The one returned last is taken
// first. Since an empty pool means opening another, the number of readers in use at once is not
// limited here; only the number kept afterwards is.
Result<SqliteStore::ReaderLease> SqliteStore::reader() {
  {
    std::lock_guard lock(readers_mutex_);
    if (!readers_.empty()) {
      auto kept = std::move(readers_.back());
      readers_.pop_back();
      return ReaderLease(*this, std::move(kept));
    }
  }
  // Done outside readers_mutex_, so a slow open doesn't block calls that could take a pooled
  // reader.
  auto db = sqlite::Database::open(file_, reader_mode_);
  if (!db) return db.error();
  // A reader waits only while a checkpoint resets the log, never for writers.
  sqlite3_busy_timeout(db->handle(), 30'000);
  // Reads only, whatever a caller might prepare on it by mistake. Pages are
  // read from the file's mapping: a reader's own page cache starts empty
  // after every write, and filling it copies each page a feed touches.
  if (auto set = db->exec("PRAGMA query_only = 1; PRAGMA mmap_size = 268435456"); !set) return set.error();
  // A new reader starts with an empty statement cache, which fills as queries are asked through
  // it.
  return ReaderLease(*this, std::make_unique<Reader>(Reader{std::move(*db), {}}));
}

// Makes sure the user has their local account and its calendar, and can be called again and again.
// The returned record carries the email passed in, which may differ from the stored one, since an
// existing row is not updated.
Result<calendar::AccountRecord> SqliteStore::ensure_local_account(std::string_view user_id, std::string_view email) {
  // Derived from the user id, so no lookup is needed and repeated calls mean the same account:
  // user "u1" gets "local:u1".
  const std::string account_id = "local:" + std::string(user_id);
  {
    // Every feed asks; only a user's first needs the writer.
    auto lease = reader();
    if (!lease) return lease.error();
    auto select = (*lease)->statement(kHasLocalCalendar);
    if (!select) return select.error();
    // `row` is declared after `lease` and so destroyed before it: the statement is let go while
    // this call still has the reader. The other reads below depend on the same order.
    Using row(**select);
    row->bind(1, account_id).bind(2, kLocalCalendarId);
    auto step = row->step();
    if (!step) return step.error();
    if (*step) return calendar::AccountRecord{account_id, std::string(email)};
  }
  // The lease has ended with the block above, so no reader is held while waiting to write. Another
  // call may have created the rows in between, and the DO NOTHING clauses absorb that.
  std::lock_guard lock(mutex_);
  // One transaction for both rows, because the check above looks only at the calendar and takes
  // the account for granted once it is there.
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

// An unknown user gives an empty list, not an error.
Result<std::vector<calendar::AccountRecord>> SqliteStore::accounts(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectAccounts);
  if (!select) return select.error();
  Using row(**select);
  row->bind(1, user_id);
  std::vector<calendar::AccountRecord> found;
  // step() has three results: an error, false when the rows are used up, and true with a row to
  // read. A failure partway returns the error and drops the rows collected so far.
  while (true) {
    auto step = row->step();
    if (!step) return step.error();
    if (!*step) return found;
    found.push_back({row->text(0), row->text(1)});
  }
}

// Lists the calendars of all the user's accounts, the local account's first.
Result<std::vector<calendar::CalendarRecord>> SqliteStore::calendars(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectCalendars);
  if (!select) return select.error();
  Using row(**select);
  row->bind(1, user_id);
  std::vector<calendar::CalendarRecord> found;
  while (true) {
    auto step = row->step();
    if (!step) return step.error();
    if (!*step) return found;
    calendar::CalendarRecord record{row->text(0), row->text(1), row->text(2), row->text(3), std::nullopt, {}};
    // NULL means that the calendar has no default reminder, which is different from a reminder at
    // 0 minutes, so it must not be read as a number.
    if (!row->is_null(4)) record.default_reminder_minutes = static_cast<int>(row->integer(4));
    record.color = row->text(5);
    found.push_back(std::move(record));
  }
}

// Returns the events that may matter near the given days, not an exact answer. Repeating events
// and overrides come back whatever their dates, so the caller has to expand them and drop what
// falls outside. The bounds are compared with the stored wall times as text, so they must be
// written in a form that sorts along with them.
Result<std::vector<calendar::EventRecord>> SqliteStore::events_near(std::string_view user_id,
                                                                    std::string_view account_id,
                                                                    std::string_view calendar_id,
                                                                    std::string_view first_day,
                                                                    std::string_view end_day) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectEvents);
  if (!select) return select.error();
  Using row(**select);
  row->bind(1, user_id).bind(2, account_id).bind(3, calendar_id).bind(4, first_day).bind(5, end_day);
  std::vector<calendar::EventRecord> found;
  while (true) {
    auto step = row->step();
    if (!step) return step.error();
    if (!*step) return found;
    found.push_back(read_event(**select));
  }
}

// Expects the single row with id 1 to be there. Its absence is an error and not 0, unlike in
// user_generation, where a missing row is normal.
Result<std::int64_t> SqliteStore::calendar_generation() {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement("SELECT value FROM calendar_generation WHERE id = 1");
  if (!select) return select.error();
  Using row(**select);
  auto step = row->step();
  if (!step) return step.error();
  if (!*step) return Error{"the calendar generation is missing"};
  return (*select)->integer(0);
}

Result<std::int64_t> SqliteStore::user_generation(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement("SELECT value FROM user_calendar_generation WHERE user_id = ?1");
  if (!select) return select.error();
  Using row(**select);
  row->bind(1, user_id);
  auto step = row->step();
  if (!step) return step.error();
  // A user nothing was written for yet: their calendars stand as they are
  // until the first write makes the row.
  return *step ? (*select)->integer(0) : 0;
}

// Runs on the writing connection and takes no lock, so mutex_ must be held. Called inside a
// transaction, the answer stays true until the commit, which a check through a reader couldn't
// promise.
Result<bool> SqliteStore::owns_calendar(std::string_view user_id, std::string_view account_id,
                                        std::string_view calendar_id) {
  auto owns = statement(kOwnsCalendar);
  if (!owns) return owns.error();
  Using row(**owns);
  row->bind(1, user_id).bind(2, account_id).bind(3, calendar_id);
  return row->step();
}

// A large import is written in batches, each its own transaction: between
// them the write lock is free, so other users' changes wait for one batch at
// most, and each commit keeps the write-ahead log (which every reader
// searches) small.
Result<std::vector<std::string>> SqliteStore::add_events(std::string_view user_id, std::string_view account_id,
                                                         std::string_view calendar_id,
                                                         const std::vector<calendar::EventRecord> &events) {
  // One entry per event in the same order, with an empty text for an event that was skipped. Three
  // events of which the calendar already holds the second give an id, "" and an id.
  std::vector<std::string> ids;
  ids.reserve(events.size());
  const auto now = unix_now();
  std::size_t next = 0;
  // The body runs at least once, so even an empty list has its calendar checked and gets the error
  // if it isn't the user's. Were kImportBatch 100, 250 events would go in as 0 to 99, 100 to 199
  // and 200 to 249.
  do {
    // Called between batches while this thread doesn't hold the lock, and skipped before the first
    // batch.
    if (next > 0) mutex_.let_waiters_in();
    std::lock_guard lock(mutex_);
    auto transaction = sqlite::Transaction::begin_immediate(db_);
    if (!transaction) return transaction.error();
    // Asked anew each batch: the calendar may have gone meanwhile.
    auto owns = owns_calendar(user_id, account_id, calendar_id);
    if (!owns) return owns.error();
    if (!*owns) return Error{"no such calendar for this user"};
    auto insert = statement(kInsertEvent);
    if (!insert) return insert.error();
    const std::size_t end = std::min(events.size(), next + kImportBatch);
    for (; next < end; ++next) {
      const auto &e = events[next];
      // An event keeps the id it came with, and only one without gets a random id. bind_event gets
      // the same id, so it can also serve as the uid.
      const std::string id = e.id.empty() ? auth::crypto::random_uuid() : e.id;
      auto &s = **insert;
      s.bind(1, account_id).bind(2, calendar_id).bind(3, id);
      bind_event(s, e, id, now);
      if (auto done = s.run(); !done) return done.error();
      // Zero changes means that the insert met an existing row and did nothing. The count covers
      // only the insert just run, so it has to be read before the next one.
      ids.push_back(sqlite3_changes(db_.handle()) == 1 ? id : std::string());
    }
    // Earlier batches are committed by now and stay written if a later one fails, though the
    // caller then gets only the error and not their ids.
    if (auto committed = transaction->commit(); !committed) return committed.error();
  } while (next < events.size());
  return ids;
}

// COUNT gives one row even when there is nothing to count, so only an error from step() needs
// handling.
Result<std::size_t> SqliteStore::event_count(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto count = (*lease)->statement(kCountEvents);
  if (!count) return count.error();
  Using row(**count);
  row->bind(1, user_id);
  auto step = row->step();
  if (!step) return step.error();
  return static_cast<std::size_t>((*count)->integer(0));
}

// Returns the series and its stored overrides together, the series first. An unknown uid gives an
// empty list.
Result<std::vector<calendar::EventRecord>> SqliteStore::events_with_uid(std::string_view user_id,
                                                                        std::string_view account_id,
                                                                        std::string_view calendar_id,
                                                                        std::string_view uid) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectByUid);
  if (!select) return select.error();
  Using row(**select);
  row->bind(1, user_id).bind(2, account_id).bind(3, calendar_id).bind(4, uid);
  std::vector<calendar::EventRecord> found;
  while (true) {
    auto step = row->step();
    if (!step) return step.error();
    if (!*step) return found;
    found.push_back(read_event(**select));
  }
}

// `sql` must select PLUMDIAL_EVENT_COLUMNS and take user, account, calendar and key as ?1 to ?4.
// Only the first row is read. No match, including a calendar of another user, is an empty
// optional.
Result<std::optional<calendar::EventRecord>> SqliteStore::one_event(const char *sql, std::string_view user_id,
                                                                    std::string_view account_id,
                                                                    std::string_view calendar_id,
                                                                    std::string_view key) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(sql);
  if (!select) return select.error();
  Using row(**select);
  row->bind(1, user_id).bind(2, account_id).bind(3, calendar_id).bind(4, key);
  auto step = row->step();
  if (!step) return step.error();
  if (!*step) return std::optional<calendar::EventRecord>();
  return std::optional<calendar::EventRecord>(read_event(**select));
}

Result<std::optional<calendar::EventRecord>> SqliteStore::event(std::string_view user_id, std::string_view account_id,
                                                                std::string_view calendar_id, std::string_view id) {
  return one_event(kSelectEvent, user_id, account_id, calendar_id, id);
}

// Lets a caller find the event that an earlier create with the same request id made. An empty
// request id finds nothing.
Result<std::optional<calendar::EventRecord>> SqliteStore::event_by_request(std::string_view user_id,
                                                                           std::string_view account_id,
                                                                           std::string_view calendar_id,
                                                                           std::string_view request_id) {
  return one_event(kSelectByRequest, user_id, account_id, calendar_id, request_id);
}

// Changes are written in groups: each in a savepoint of its own, so it is
// applied whole or not at all and a refused one leaves the others be, and the
// group in one transaction, so that one sync to disk answers them all. With
// synchronous = FULL every commit waits for the disk; one commit per change
// made concurrent changes queue for the disk one at a time.
//
// The first change to arrive while no group is being written leads: it takes
// every change queued so far, writes them, hands out the outcomes, and
// leads again if more arrived meanwhile and no one else took over.
struct SqliteStore::QueuedWrite {
  // The views and the pointer refer to the arguments of the waiting write_events call and are not
  // copies. That holds because the entry sits on that call's stack, and the call doesn't return
  // before `outcome` is set. `outcome` is written and read under queue_mutex_.
  std::string_view user_id, account_id, calendar_id;
  const EventWrite *change;
  std::optional<Result<WriteOutcome>> outcome;
};

Result<WriteOutcome> SqliteStore::write_events(std::string_view user_id, std::string_view account_id,
                                               std::string_view calendar_id, const EventWrite &change) {
  // Queued before the loop, so this change is part of whichever group is taken next, be it by this
  // thread or another.
  QueuedWrite mine{user_id, account_id, calendar_id, &change, std::nullopt};
  std::unique_lock queue(queue_mutex_);
  queued_.push_back(&mine);
  while (!mine.outcome) {
    // After waking, the loop looks again at both the outcome and leading_: the group just written
    // may not have held this change, and another thread may already be leading the next.
    if (leading_) {
      written_.wait(queue);
      continue;
    }
    leading_ = true;
    // A moved-from vector is left in an unspecified state, hence the clear(). This thread's own
    // change is in the group: outcomes are given out under the same lock that clears leading_, so
    // a change with no outcome and no leader is still queued. One round as leader is therefore
    // enough.
    auto group = std::move(queued_);
    queued_.clear();
    // Let go while the disk is busy, so that new changes can queue up and form the next group.
    // leading_ stays true meanwhile and keeps a second leader from starting.
    queue.unlock();
    auto outcomes = write_group(group);
    queue.lock();
    // Pairs outcomes with changes by index, which relies on write_group returning exactly one for
    // each, in order.
    for (std::size_t i = 0; i < group.size(); ++i) group[i]->outcome = std::move(outcomes[i]);
    leading_ = false;
    // Wakes everyone: those whose change was in the group return, and of those still queued, the
    // first to get the lock leads next.
    written_.notify_all();
  }
  return std::move(*mine.outcome);
}

// Returns one outcome per change, in the order of the group, on every path. If A is fine, B
// conflicts and C is fine, then A and C are committed and B reports Conflict.
std::vector<Result<WriteOutcome>> SqliteStore::write_group(const std::vector<QueuedWrite *> &group) {
  std::lock_guard lock(mutex_);
  std::vector<Result<WriteOutcome>> outcomes;
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) {
    // Without a transaction nothing can be written, so each change in the group gets the same
    // error.
    outcomes.assign(group.size(), Result<WriteOutcome>(transaction.error()));
    return outcomes;
  }
  for (const auto *write : group) {
    // If the savepoint can't be opened, this change is not attempted and only it gets the error.
    if (auto saved = db_.exec("SAVEPOINT one_change"); !saved) {
      outcomes.emplace_back(saved.error());
      continue;
    }
    auto outcome = write_one(write->user_id, write->account_id, write->calendar_id, *write->change);
    // A refusal is rolled back like an error. ROLLBACK TO undoes the work but leaves the savepoint
    // open, so the RELEASE below is needed in both cases; otherwise the next change's savepoint
    // would nest inside this one.
    if (!outcome || *outcome != WriteOutcome::Written) {
      if (auto undone = db_.exec("ROLLBACK TO one_change"); !undone) {
        // The transaction can't be trusted any more: none of the group is written.
        outcomes.assign(group.size(), Result<WriteOutcome>(undone.error()));
        return outcomes;
      }
    }
    if (auto released = db_.exec("RELEASE one_change"); !released) {
      outcomes.assign(group.size(), Result<WriteOutcome>(released.error()));
      return outcomes;
    }
    outcomes.push_back(std::move(outcome));
  }
  if (auto committed = transaction->commit(); !committed) {
    // Only outcomes that claim the change was written become wrong when the commit fails. A
    // conflict, a missing calendar or an earlier error stays as it was.
    for (auto &outcome : outcomes) {
      if (outcome && *outcome == WriteOutcome::Written) outcome = Result<WriteOutcome>(committed.error());
    }
  }
  return outcomes;
}

// Applies one change within the caller's transaction. The caller must hold mutex_ and, on anything
// but Written, must undo or not commit, because an error may come after some rows were changed.
// write_group does this with a savepoint, and book() by returning without a commit.
Result<WriteOutcome> SqliteStore::write_one(std::string_view user_id, std::string_view account_id,
                                            std::string_view calendar_id, const EventWrite &change) {
  auto owns = owns_calendar(user_id, account_id, calendar_id);
  if (!owns) return owns.error();
  if (!*owns) return WriteOutcome::NoCalendar;
  // The versions are checked under the write lock, so a change computed from
  // rows another writer has since replaced is refused, never half applied.
  for (const auto &[id, version] : change.expect) {
    auto select = statement(kSelectVersion);
    if (!select) return select.error();
    Using row(**select);
    row->bind(1, account_id).bind(2, calendar_id).bind(3, id);
    auto step = row->step();
    if (!step) return step.error();
    // A row that is gone counts as a conflict, just like one with another version: expecting 3 and
    // finding 4, or nothing, both refuse the change. All expectations are checked before the first
    // write below.
    if (!*step || row->integer(0) != version) return WriteOutcome::Conflict;
  }
  const auto now = unix_now();
  // Removals come before puts, so an id that is in both lists ends up as the new row. Removing an
  // id that isn't there is not an error.
  for (const auto &id : change.remove) {
    auto remove = statement(kDeleteEvent);
    if (!remove) return remove.error();
    if (auto done = (*remove)->bind(1, account_id).bind(2, calendar_id).bind(3, id).run(); !done) return done.error();
  }
  for (const auto &e : change.put) {
    auto upsert = statement(kUpsertEvent);
    if (!upsert) return upsert.error();
    auto &s = **upsert;
    // The put is stored under the id and version it carries, so the caller must have filled in
    // both. No id is made up here as add_events does.
    s.bind(1, account_id).bind(2, calendar_id).bind(3, e.id);
    bind_event(s, e, e.id, now);
    if (auto done = s.run(); !done) return done.error();
  }
  return WriteOutcome::Written;
}

// Kept here beside the event columns it writes; the rest of the mirror's
// bookkeeping is in sqlite_remote_calendar_store.cpp.
Result<void> SqliteStore::mirror_resource(std::string_view account_id, std::string_view calendar_id,
                                          const RemoteResource &resource,
                                          const std::vector<calendar::EventRecord> &events) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  // Holds at most two uids: the one last recorded for this url and the one the resource has now.
  // If a url went from uid A to B, the events of both are cleared, so that A's don't linger.
  std::vector<std::string> uids;
  {
    auto select = statement("SELECT uid FROM remote_resources WHERE account_id = ?1 AND calendar_id = ?2 AND url = ?3");
    if (!select) return select.error();
    Using row(**select);
    row->bind(1, account_id).bind(2, calendar_id).bind(3, resource.url);
    auto step = row->step();
    if (!step) return step.error();
    if (*step && !row->text(0).empty()) uids.push_back(row->text(0));
  }
  // Adds the new uid only if it differs from the recorded one, so the same events aren't handled
  // twice.
  if (!resource.uid.empty() && (uids.empty() || uids.front() != resource.uid)) uids.push_back(resource.uid);

  // Rows that stay keep their id and move on a version.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::int64_t>> kept;
  for (const auto &uid : uids) {
    auto select = statement("SELECT id, recurrence_id, version FROM calendar_events"
                            " WHERE account_id = ?1 AND calendar_id = ?2 AND uid = ?3");
    if (!select) return select.error();
    Using row(**select);
    row->bind(1, account_id).bind(2, calendar_id).bind(3, uid);
    while (true) {
      auto step = row->step();
      if (!step) return step.error();
      if (!*step) break;
      // Keyed by uid and recurrence id, which tell a series from each of its overrides. The id and
      // version are noted before the delete below takes the rows away.
      kept[{uid, row->text(1)}] = {row->text(0), row->integer(2)};
    }
    // Deletes the rows of this uid whether or not they come back below. That is how an override
    // missing from the new copy disappears without being looked for.
    auto remove = statement("DELETE FROM calendar_events WHERE account_id = ?1 AND calendar_id = ?2 AND uid = ?3");
    if (!remove) return remove.error();
    if (auto done = (*remove)->bind(1, account_id).bind(2, calendar_id).bind(3, uid).run(); !done) return done.error();
  }
  // A uid lives in one resource: a copy that moved drops its old record.
  if (!resource.uid.empty()) {
    auto others = statement("DELETE FROM remote_resources WHERE account_id = ?1 AND calendar_id = ?2 AND uid = ?3"
                            " AND url <> ?4");
    if (!others) return others.error();
    if (auto done = (*others)->bind(1, account_id).bind(2, calendar_id).bind(3, resource.uid).bind(4, resource.url).run();
        !done) {
      return done.error();
    }
  }
  const auto now = unix_now();
  // Works on a copy, because the id and version the caller passed are replaced. An event kept as
  // id "x" at version 4 is written again as "x" at version 5, so a change still expecting version
  // 4 is refused. An event not seen before gets a random id and version 1.
  for (auto e : events) {
    auto found = kept.find({e.uid, e.recurrence_id});
    if (found != kept.end()) {
      e.id = found->second.first;
      e.version = found->second.second + 1;
    } else {
      e.id = auth::crypto::random_uuid();
      e.version = 1;
    }
    auto upsert = statement(kUpsertEvent);
    if (!upsert) return upsert.error();
    auto &s = **upsert;
    s.bind(1, account_id).bind(2, calendar_id).bind(3, e.id);
    bind_event(s, e, e.id, now);
    if (auto done = s.run(); !done) return done.error();
  }
  // Recorded in the same transaction as the events, so the stored resource and its rows can't fall
  // out of step if something fails in between.
  if (auto done = record_resource(account_id, calendar_id, resource); !done) return done.error();
  return transaction->commit();
}

} // namespace plumdial::storage
