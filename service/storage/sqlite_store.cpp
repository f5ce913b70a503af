#include "storage/sqlite_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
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
  // FULL: a change the service has answered survives a power loss, not only
  // a crash of the process (NORMAL may lose the last commits in WAL mode).
  return db.exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON");
}

// The data file and its companions readable by the user alone, whatever the
// umask: SQLite creates the write-ahead log and shared-memory files with the
// data file's own mode.
Result<void> make_private(const std::filesystem::path &file) {
  for (const char *suffix : {"", "-wal", "-shm"}) {
    const auto path = file.string() + suffix;
    if (::chmod(path.c_str(), 0600) != 0 && errno != ENOENT) {
      return Error{"couldn’t make " + path + " private: " + std::strerror(errno)};
    }
  }
  return {};
}

Result<void> create_private(const std::filesystem::path &file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"couldn’t create " + file.string() + ": " + std::strerror(errno)};
  ::fchmod(fd, 0600); // the umask may have taken bits off; never added any
  ::close(fd);
  return {};
}

} // namespace

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path &file) {
  // SQLite counts every allocation under one process-wide lock unless told
  // not to; with feeds read on many connections at once, that lock was where
  // they waited. Only possible before SQLite's first use.
  static std::once_flag uncounted;
  std::call_once(uncounted, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  std::error_code ignored;
  const bool existed = std::filesystem::exists(file, ignored);

  if (!existed) {
    if (auto created = create_private(file); !created) return created.error();
  }
  auto db = sqlite::Database::open(file, sqlite::Database::Mode::ReadWriteCreate);
  if (!db) return db.error();
  sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);

  if (existed) {
    if (auto checked = check_existing(*db); !checked) return checked.error();
  }
  if (auto made = make_private(file); !made) return made.error();
  if (auto configured = configure(*db); !configured) return configured.error();
  if (auto migrated = migrate(*db, migrations()); !migrated) return migrated.error();

  std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(*db), file));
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
