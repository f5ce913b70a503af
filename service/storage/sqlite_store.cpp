#include "storage/sqlite_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "storage/migrations.hpp"

namespace plumdial::storage {

namespace {

// How long a write waits for another writer's lock. A long write (a big
// import, a sync, another program) holds it for seconds; a user's change waits
// that out rather than fail. Imports commit in batches, so the wait is for
// one batch at a time.
constexpr int kBusyTimeoutMs = 30'000;

bool no_room(const Error &error) { return sqlite::refusal_in(error.message) == sqlite::Refusal::NoRoom; }

// Whether this process can't write the data file or create its companions
// beside it. access() asks with the real rights, and a read-only mount
// answers EROFS even to root.
bool files_read_only(const std::filesystem::path &file) {
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  for (const auto &path : {file, folder}) {
    if (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) return true;
  }
  return false;
}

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

// A data file the service can read but not write: read as it stands, with
// every write refused for `why`. Only a file already at this program's schema
// is used so; one that needs migrating can't be brought up to date.
Result<std::unique_ptr<SqliteStore>> SqliteStore::open_for_reading(const std::filesystem::path &file,
                                                                   sqlite::Refusal why) {
  // Reading the file alone misses what a write-ahead log still holds; one is
  // left only when the last service didn't close, and then its shared memory
  // is still there for an ordinary read-only connection.
  std::error_code ignored;
  const auto wal = std::filesystem::path(file.string() + "-wal");
  const bool pending = std::filesystem::exists(wal, ignored) && std::filesystem::file_size(wal, ignored) > 0;
  const auto mode = pending ? sqlite::Database::Mode::ReadOnly : sqlite::Database::Mode::ReadOnlyImmutable;
  auto db = sqlite::Database::open(file, mode);
  if (!db) return db.error();
  sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);
  auto version = known_schema_version(*db, migrations());
  if (!version) return version.error();
  if (*version == 0) return Error{"it isn’t a Plumdial data file, and it can’t be written"};
  if (*version != migrations().back().version) {
    return Error{"it needs bringing up to date, which needs writing, and " +
                 std::string(why == sqlite::Refusal::NoRoom ? "the disk is full" : "its files are read-only")};
  }
  db->refuse_writes(why);
  std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(*db), file));
  store->reader_mode_ = mode;
  store->refusal_ = why;
  auto select = store->db_.prepare("SELECT value FROM service_meta WHERE key = ?1");
  if (!select) return select.error();
  store->select_meta_.emplace(std::move(*select));
  return store;
}

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path &file) {
  // SQLite counts every allocation under one process-wide lock unless told
  // not to; with feeds read on many connections at once, that lock was where
  // they waited. Only possible before SQLite's first use.
  static std::once_flag uncounted;
  std::call_once(uncounted, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  std::error_code ignored;
  const bool existed = std::filesystem::exists(file, ignored);

  if (existed && files_read_only(file)) return open_for_reading(file, sqlite::Refusal::ReadOnly);
  if (!existed) {
    if (auto created = create_private(file); !created) return created.error();
  }
  auto db = sqlite::Database::open(file, sqlite::Database::Mode::ReadWriteCreate);
  if (!db) return db.error();
  sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);
  // SQLite opens a file it may not write for reading without a word; root
  // passes access() on a file whose mode forbids writing, so ask SQLite too.
  if (existed && sqlite3_db_readonly(db->handle(), "main") == 1) {
    db = Error{"unused"};
    return open_for_reading(file, sqlite::Refusal::ReadOnly);
  }

  // On a full disk even reading can fail here, when the log's shared memory
  // can't grow; the calendar is then read from the file as it stands.
  auto full = [&](const Error &error) -> std::optional<Result<std::unique_ptr<SqliteStore>>> {
    if (!existed || !no_room(error)) return std::nullopt;
    db = Error{"unused"}; // closes the connection first
    return open_for_reading(file, sqlite::Refusal::NoRoom);
  };
  if (existed) {
    if (auto checked = check_existing(*db); !checked) {
      if (auto fallback = full(checked.error())) return std::move(*fallback);
      return checked.error();
    }
  }
  if (auto made = make_private(file); !made) return made.error();
  if (auto configured = configure(*db); !configured) {
    if (auto fallback = full(configured.error())) return std::move(*fallback);
    return configured.error();
  }
  if (auto migrated = migrate(*db, migrations()); !migrated) {
    if (auto fallback = full(migrated.error())) return std::move(*fallback);
    return migrated.error();
  }

  std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(*db), file));
  auto select = store->db_.prepare("SELECT value FROM service_meta WHERE key = ?1");
  if (!select) return select.error();
  store->select_meta_.emplace(std::move(*select));
  return store;
}

Result<sqlite::Statement *> SqliteStore::statement(const char *sql) {
  if (auto found = statements_.find(sql); found != statements_.end()) return &found->second;
  auto prepared = db_.prepare(sql);
  if (!prepared) return prepared.error();
  return &statements_.emplace(sql, std::move(*prepared)).first->second;
}

Result<sqlite::Statement *> SqliteStore::Reader::statement(const char *sql) {
  if (auto found = statements.find(sql); found != statements.end()) return &found->second;
  auto prepared = db.prepare(sql);
  if (!prepared) return prepared.error();
  return &statements.emplace(sql, std::move(*prepared)).first->second;
}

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
    std::lock_guard lock(readers_mutex_);
    while (readers_.size() > kIdleReaders) {
      closing.push_back(std::move(readers_.back()));
      readers_.pop_back();
    }
    for (auto &kept : readers_) sqlite3_db_release_memory(kept->db.handle());
  }
}

Result<SqliteStore::ReaderLease> SqliteStore::reader() {
  {
    std::lock_guard lock(readers_mutex_);
    if (!readers_.empty()) {
      auto kept = std::move(readers_.back());
      readers_.pop_back();
      return ReaderLease(*this, std::move(kept));
    }
  }
  auto db = sqlite::Database::open(file_, reader_mode_);
  if (!db) return db.error();
  // A reader waits only while a checkpoint resets the log, never for writers.
  sqlite3_busy_timeout(db->handle(), 30'000);
  // Reads only, whatever a caller might prepare on it by mistake. Pages are
  // read from the file's mapping: a reader's own page cache starts empty
  // after every write, and filling it copies each page a feed touches.
  if (auto set = db->exec("PRAGMA query_only = 1; PRAGMA mmap_size = 268435456"); !set) return set.error();
  return ReaderLease(*this, std::make_unique<Reader>(Reader{std::move(*db), {}}));
}

Result<std::optional<std::string>> SqliteStore::service_meta(std::string_view key) {
  std::lock_guard lock(mutex_);
  return sqlite::first_row(select_meta_->bind(1, key), sqlite::first_text);
}

} // namespace plumdial::storage
