#include "storage/sqlite_store.hpp"

#include <system_error>

#include "storage/migrations.hpp"

namespace plumdial::storage {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Reads only. Runs before anything could change the file, so a refused file
// stays byte for byte as it was.
Result<void> check_existing(sqlite::Database &db) {
  auto version = known_schema_version(db, migrations());
  if (!version) return version.error();
  if (*version > 0) return {};
  auto objects = db.query_text("SELECT count(*) FROM sqlite_schema");
  if (!objects) return objects.error();
  if (*objects && **objects != "0") {
    return Error{"it isn’t a Plumdial data file. Choose another --data directory"};
  }
  return {};
}

Result<void> configure(sqlite::Database &db) {
  auto mode = db.query_text("PRAGMA journal_mode = WAL");
  if (!mode) return mode.error();
  if (!*mode || **mode != "wal") {
    return Error{"its file system doesn’t support write-ahead logging (journal mode stayed " +
                 mode->value_or("unknown") + ")"};
  }
  return db.exec("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
}

} // namespace

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path &file) {
  std::error_code ignored;
  const bool existed = std::filesystem::exists(file, ignored);

  auto db = sqlite::Database::open(file, sqlite::Database::Mode::ReadWriteCreate);
  if (!db) return db.error();
  sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);

  if (existed) {
    if (auto checked = check_existing(*db); !checked) return checked.error();
  }
  if (auto configured = configure(*db); !configured) return configured.error();
  if (auto migrated = migrate(*db, migrations()); !migrated) return migrated.error();

  std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(*db)));
  auto select = store->db_.prepare("SELECT value FROM service_meta WHERE key = ?1");
  if (!select) return select.error();
  store->select_meta_.emplace(std::move(*select));
  return store;
}

Result<std::optional<std::string>> SqliteStore::service_meta(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto &select = *select_meta_;
  select.bind(1, key);
  auto row = select.step();
  std::optional<std::string> value;
  if (row && *row) value = select.text(0);
  select.reset();
  if (!row) return row.error();
  return value;
}

} // namespace plumdial::storage
