/*
 * Keeps remote calendar changes in a SQLite table, so one cut short can be found again after a
 * restart. begin stores an entry with its steps as JSON text and returns its id, save rewrites the
 * progress under that id, and finish deletes the row, so the rows present are changes not yet
 * finished. entries turns the stored text back into steps. Notices for an account sit in a table
 * of their own and are read by time. These calls share one connection, and each holds the mutex
 * from preparing its statement to its result.
 */
#include "storage/sqlite_remote_journal.hpp"

#include <nlohmann/json.hpp>

namespace plumdial::storage {

namespace {

// How long a statement waits for another connection's lock before it fails: 5 seconds, against the
// 30 the store allows itself.
constexpr int kBusyTimeoutMs = 5000;

// These words are stored in the rows and compared in steps_from, so changing one here changes how
// rows already written are read.
std::string_view kind_name(JournalStep::Kind kind) {
  switch (kind) {
  case JournalStep::Kind::Create: return "create";
  case JournalStep::Kind::Update: return "update";
  case JournalStep::Kind::Remove: return "remove";
  }
  return "create";
}

// The whole list goes into one column, so save replaces every step in a single UPDATE. Starting
// from array() makes an empty list "[]"; a default json value would give "null", which steps_from
// turns down.
std::string steps_text(const std::vector<JournalStep> &steps) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto &s : steps) {
    out.push_back({{"kind", kind_name(s.kind)},
                   {"uid", s.uid},
                   {"url", s.url},
                   {"expectEtag", s.expect_etag},
                   {"chained", s.chained},
                   {"ics", s.ics},
                   {"beforeIcs", s.before_ics},
                   {"inMirror", s.in_mirror},
                   {"done", s.done},
                   {"etag", s.etag}});
  }
  return out.dump();
}

// Gives nullopt for text that isn't a JSON array or holds an element that isn't an object; one
// such element drops the whole list, never just that step. A missing key takes its default, so
// {"kind":"update"} reads as an update with empty texts and done false.
std::optional<std::vector<JournalStep>> steps_from(const std::string &text) {
  // With exceptions off, malformed text gives a discarded value, which fails the is_array test
  // below.
  auto read = nlohmann::json::parse(text, nullptr, false);
  if (!read.is_array()) return std::nullopt;
  std::vector<JournalStep> steps;
  for (const auto &s : read) {
    if (!s.is_object()) return std::nullopt;
    JournalStep step;
    const auto kind = s.value("kind", "");
    step.kind = kind == "update"   ? JournalStep::Kind::Update
                : kind == "remove" ? JournalStep::Kind::Remove
                                   : JournalStep::Kind::Create;
    step.uid = s.value("uid", "");
    step.url = s.value("url", "");
    step.expect_etag = s.value("expectEtag", "");
    step.chained = s.value("chained", false);
    step.ics = s.value("ics", "");
    step.before_ics = s.value("beforeIcs", "");
    step.in_mirror = s.value("inMirror", false);
    step.done = s.value("done", false);
    step.etag = s.value("etag", "");
    steps.push_back(std::move(step));
  }
  return steps;
}

} // namespace

Result<std::unique_ptr<SqliteRemoteJournal>> SqliteRemoteJournal::open(const std::filesystem::path &file,
                                                                       sqlite::Refusal refused) {
  if (refused != sqlite::Refusal::None) {
    // As the store reads such a file: what a write-ahead log still holds
    // needs its shared memory, else the file is read as it stands.
    std::error_code ignored;
    const auto wal = std::filesystem::path(file.string() + "-wal");
    // A log that is missing or has zero length holds nothing to read.
    const bool pending = std::filesystem::exists(wal, ignored) && std::filesystem::file_size(wal, ignored) > 0;
    auto db = sqlite::Database::open(file, pending ? sqlite::Database::Mode::ReadOnly
                                                   : sqlite::Database::Mode::ReadOnlyImmutable);
    if (!db) return db.error();
    sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);
    db->refuse_writes(refused);
    return std::unique_ptr<SqliteRemoteJournal>(new SqliteRemoteJournal(std::move(*db)));
  }
  // ReadWrite, not the store's ReadWriteCreate: the tables must already be there. SQLite keeps
  // foreign_keys and synchronous per connection, so the store's own settings don't reach this one.
  auto db = sqlite::Database::open(file, sqlite::Database::Mode::ReadWrite);
  if (!db) return db.error();
  sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);
  // As the store: a change the journal holds survives a power loss.
  if (auto set = db->exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON"); !set) return set.error();
  return std::unique_ptr<SqliteRemoteJournal>(new SqliteRemoteJournal(std::move(*db)));
}

// Ignores entry.id. The caller puts the returned id into its entry before calling save.
Result<std::int64_t> SqliteRemoteJournal::begin(const JournalEntry &entry) {
  std::lock_guard lock(mutex_);
  auto insert = db_.prepare(
      "INSERT INTO remote_journal (account_id, calendar_id, waiting, steps, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!insert) return insert.error();
  auto ran = insert->bind(1, entry.account_id)
                 .bind(2, entry.calendar_id)
                 .bind(3, std::int64_t{entry.waiting})
                 .bind(4, steps_text(entry.steps))
                 .bind(5, entry.created_at)
                 .run();
  if (!ran) return ran.error();
  // SQLite keeps this value per connection, and add_notice inserts on the same one; the lock still
  // held keeps its row id from being returned here.
  return std::int64_t{sqlite3_last_insert_rowid(db_.handle())};
}

// Only waiting and steps change; account, calendar and creation time stay as begin wrote them.
Result<void> SqliteRemoteJournal::save(const JournalEntry &entry) {
  std::lock_guard lock(mutex_);
  auto update = db_.prepare("UPDATE remote_journal SET waiting = ?2, steps = ?3 WHERE id = ?1");
  if (!update) return update.error();
  return update->bind(1, entry.id).bind(2, std::int64_t{entry.waiting}).bind(3, steps_text(entry.steps)).run();
}

Result<void> SqliteRemoteJournal::finish(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto remove = db_.prepare("DELETE FROM remote_journal WHERE id = ?1");
  if (!remove) return remove.error();
  return remove->bind(1, id).run();
}

Result<std::vector<JournalEntry>> SqliteRemoteJournal::entries(std::optional<std::string_view> account_id) {
  std::lock_guard lock(mutex_);
  // One statement serves both cases: a null ?1 makes the condition true for every row, otherwise
  // the account must match.
  auto select = db_.prepare("SELECT id, account_id, calendar_id, waiting, steps, created_at FROM remote_journal"
                            " WHERE ?1 IS NULL OR account_id = ?1 ORDER BY id");
  if (!select) return select.error();
  if (account_id) {
    select->bind(1, *account_id);
  } else {
    select->bind_null(1);
  }
  std::vector<JournalEntry> out;
  auto read = sqlite::for_each_row(*select, [&](const sqlite::Row &row) {
    auto steps = steps_from(row.text(4));
    // A row this program can't read is left where it is, not sent half-understood.
    if (!steps) return;
    out.push_back({row.integer(0), row.text(1), row.text(2), row.integer(3) != 0, std::move(*steps), row.integer(5)});
  });
  if (!read) return read.error();
  return out;
}

Result<void> SqliteRemoteJournal::add_notice(std::string_view account_id, std::string_view text, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto insert = db_.prepare("INSERT INTO remote_notices (account_id, text, created_at) VALUES (?1, ?2, ?3)");
  if (!insert) return insert.error();
  return insert->bind(1, account_id).bind(2, text).bind(3, now).run();
}

// since is inclusive: a notice from 200 is returned for 200 but not for 201. Notices with the same
// time come in id order.
Result<std::vector<std::string>> SqliteRemoteJournal::notices(std::string_view account_id, std::int64_t since) {
  std::lock_guard lock(mutex_);
  auto select =
      db_.prepare("SELECT text FROM remote_notices WHERE account_id = ?1 AND created_at >= ?2 ORDER BY created_at, id");
  if (!select) return select.error();
  return sqlite::rows(select->bind(1, account_id).bind(2, since), sqlite::first_text);
}

} // namespace plumdial::storage
