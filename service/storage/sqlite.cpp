/*
 * Wraps SQLite so that a failed call comes back as an Error holding SQLite's message, and closing,
 * finalizing and rolling back happen in destructors. A Database prepares Statements, which borrow
 * its raw connection and a pointer to its refusal, so they must be destroyed before the connection
 * can close. Transaction sends BEGIN IMMEDIATE, COMMIT and ROLLBACK through Database::exec.
 * Failures pass through classify and marked, which append a text mark when the disk is full or the
 * data is read-only, so the reason survives as part of the message.
 */
#include "storage/sqlite.hpp"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace plumdial::storage::sqlite {

namespace {

// After an I/O error that kept no errno (SQLite's rollback may have
// overwritten it): whether the database's file system is out of space, or
// the process's file size limit leaves nothing to grow into.
bool out_of_room(sqlite3 *db) {
  // A database in memory or in a temporary file has an empty name, so there is no file system to
  // measure.
  const char *name = sqlite3_db_filename(db, "main");
  if (!name || !*name) return false;
  const std::filesystem::path file(name);
  constexpr unsigned long long kLittle = 1024 * 1024;
  struct statvfs fs {};
  if (::statvfs(file.parent_path().c_str(), &fs) == 0) {
    // Root may use the blocks a file system holds back, other users may not. With 200 free blocks
    // of 4096 bytes, 819200 is below 1048576 and counts as full.
    const auto free_bytes = static_cast<unsigned long long>(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * fs.f_frsize;
    if (free_bytes < kLittle) return true;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    std::error_code ignored;
    // The limit applies to each file separately. With a limit of 10485760, a log of 9961472 bytes
    // plus the margin makes 11010048 and is out of room. A missing log sets the error code and is
    // passed over.
    for (const char *suffix : {"", "-wal"}) {
      const auto size = std::filesystem::file_size(file.string() + suffix, ignored);
      if (!ignored && size + kLittle > limit.rlim_cur) return true;
    }
  }
  return false;
}

// What a failed call with this result says about writing at all. A full disk
// reaches SQLite as a short write (SQLITE_FULL) or, from growing the shared
// memory or syncing, as an I/O error. A file size limit or a quota is the
// same for the user: nothing more fits.
Refusal classify(int rc, sqlite3 *db, Refusal connection) {
  // An extended result code keeps its primary code in the low byte: SQLITE_IOERR_WRITE is 778, and
  // 778 & 0xff is 10, SQLITE_IOERR.
  const int primary = rc & 0xff;
  if (primary == SQLITE_FULL) return Refusal::NoRoom;
  if (primary == SQLITE_IOERR && db) {
    const int error = sqlite3_system_errno(db);
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) return Refusal::NoRoom;
    // SQLITE_IOERR_NOMEM is a shortage of memory, so the disk isn't asked about it.
    if (error == 0 && rc != SQLITE_IOERR_NOMEM && out_of_room(db)) return Refusal::NoRoom;
  }
  // The reason set on the connection is more exact than SQLite's: one opened for reading because
  // the disk is full reports NoRoom, not ReadOnly.
  if (primary == SQLITE_READONLY) return connection != Refusal::None ? connection : Refusal::ReadOnly;
  return Refusal::None;
}

std::string marked(std::string message, Refusal why) {
  if (why == Refusal::NoRoom) message += " " + std::string(kNoRoomMark);
  if (why == Refusal::ReadOnly) message += " " + std::string(kReadOnlyMark);
  return message;
}

// Call this before anything else uses the connection, as sqlite3_errmsg describes the latest call.
// A null db means that SQLite couldn't allocate a connection.
Error failure(sqlite3 *db, std::string_view doing, int rc, Refusal connection) {
  std::string message(doing);
  message += ": ";
  message += db ? sqlite3_errmsg(db) : "out of memory";
  return Error{marked(std::move(message), classify(rc, db, connection))};
}

// A path as the text of a file: URI, where '?', '#' and '%' would be read as
// its syntax.
std::string file_uri(const std::filesystem::path &file) {
  // A '?' is byte 0x3F and becomes "%3F"; other bytes, UTF-8 included, pass unchanged.
  std::string uri = "file:";
  for (unsigned char c : file.string()) {
    if (c == '?' || c == '#' || c == '%') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xf];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri;
}

} // namespace

Result<Database> Database::open(const std::filesystem::path &file, Mode mode) {
  // With NOMUTEX SQLite doesn't lock the connection, so callers must keep two threads from using
  // it or its statements at once.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  switch (mode) {
  case Mode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
  case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  case Mode::ReadOnlyImmutable: flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI; break;
  }
  sqlite3 *db = nullptr;
  const std::string name = mode == Mode::ReadOnlyImmutable ? file_uri(file) + "?immutable=1" : file.string();
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  // SQLite usually hands out a connection even when opening fails. Owning it before the check gets
  // it closed, after failure has read its message.
  Database database(db);
  if (rc != SQLITE_OK) return failure(db, "couldn’t open the database", rc, Refusal::None);
  sqlite3_extended_result_codes(db, 1);
  return database;
}

Database::Database(Database &&other) noexcept
    : db_(std::exchange(other.db_, nullptr)), refusal_(std::move(other.refusal_)) {}

Database &Database::operator=(Database &&other) noexcept {
  if (this != &other) {
    (void)close();
    db_ = std::exchange(other.db_, nullptr);
    refusal_ = std::move(other.refusal_);
  }
  return *this;
}

Database::~Database() { (void)close(); }

// Closing twice does no harm. When closing fails, db_ is kept, so the connection stays usable.
Result<void> Database::close() {
  if (!db_) return {};
  // sqlite3_close refuses while statements are alive; every Statement is an
  // RAII owner, so reaching here with one open is a bug worth reporting.
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) return failure(db_, "couldn’t close the database", rc, Refusal::None);
  db_ = nullptr;
  return {};
}

std::string Database::error_message() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

Result<void> Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view doesn't promise.
  std::string text(sql);
  char *message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string detail = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return Error{marked(std::move(detail), classify(rc, db_, refusal()))};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt *stmt = nullptr;
  // The length is passed, so the text needs no NUL. Only its first statement is compiled, and
  // PERSISTENT tells SQLite that it will be kept for long.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return failure(db_, "couldn’t prepare a statement", rc, refusal());
  return Statement(stmt, db_, refusal_.get());
}

Result<std::optional<std::string>> Database::query_text(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  auto row = statement->step();
  if (!row) return row.error();
  // No row and a NULL value give the same empty answer.
  if (!*row || statement->is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(statement->text(0));
}

Statement::Statement(Statement &&other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_), refusal_(other.refusal_),
      bind_error_(std::move(other.bind_error_)) {}

Statement &Statement::operator=(Statement &&other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    refusal_ = other.refusal_;
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::note(int rc) {
  // The first failure is kept, as later ones in a chain may only follow from it.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = std::string("couldn’t bind a value: ") + sqlite3_errstr(rc);
}

Statement &Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before step().
  note(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  return *this;
}

Statement &Statement::bind(int index, std::int64_t value) {
  note(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement &Statement::bind_null(int index) {
  note(sqlite3_bind_null(stmt_, index));
  return *this;
}

Result<bool> Statement::step() {
  // A statement with a value missing must not run, so the kept error is answered first.
  if (bind_error_) return Error{*bind_error_};
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return failure(db_, "a database statement failed", rc, refusal_ ? *refusal_ : Refusal::None);
}

Result<void> Statement::run() {
  auto stepped = step();
  // Resetting comes after step() has built its error, and also on failure, so that a cached
  // statement is ready again.
  reset();
  if (!stepped) return stepped.error();
  return {};
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset leaves the bindings in place; without this the next use could run with old
  // values.
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

std::string Statement::text(int column) const {
  // The text is fetched before its length, since fetching may convert the value and change its
  // size. NULL reads as an empty string.
  auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
  if (!data) return {};
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Result<Transaction> Transaction::begin_immediate(Database &db) {
  // Refused here with its mark, before any SQL runs.
  if (db.refusal() != Refusal::None) {
    return Error{marked("couldn’t start a write transaction: the data is open for reading only", db.refusal())};
  }
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) {
    return Error{"couldn’t start a write transaction: " + begun.error().message};
  }
  return Transaction(db);
}

Transaction::Transaction(Transaction &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_) (void)db_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  if (!db_) return Error{"the transaction has already ended"};
  auto committed = db_->exec("COMMIT");
  // db_ stays set when COMMIT fails, so the destructor still rolls back.
  if (!committed) return Error{"couldn’t commit: " + committed.error().message};
  db_ = nullptr;
  return {};
}

} // namespace plumdial::storage::sqlite
