/*
 * Turns SQLite's return codes into Result values and ties its handles to C++ scopes. A connection
 * from Database::open runs SQL directly through exec or hands out a Statement through prepare,
 * which is bound, stepped and then reset for its next use. Failed binds wait inside the statement
 * until step reports them. A Transaction borrows the Database, which must stay in place until the
 * transaction ends.
 */
#include "storage/sqlite.hpp"

#include <utility>

namespace plumdial::storage::sqlite {

namespace {

// Call it straight after the failing call: sqlite3_errmsg describes the connection's latest error,
// and another call may replace it.
Error failure(sqlite3 *db, std::string_view doing) {
  std::string message(doing);
  message += ": ";
  message += db ? sqlite3_errmsg(db) : "out of memory";
  return Error{std::move(message)};
}

} // namespace

Result<Database> Database::open(const std::filesystem::path &file, Mode mode) {
  // NOMUTEX leaves out SQLite's own locking per connection, so callers must keep two threads from
  // using one connection at once.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  switch (mode) {
  case Mode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
  case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  // Owned before rc is checked, because a failed open usually still yields a handle that has to be
  // closed.
  Database database(db);
  if (rc != SQLITE_OK) return failure(db, "couldn’t open the database");
  sqlite3_extended_result_codes(db, 1);
  return database;
}

Database::Database(Database &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database &Database::operator=(Database &&other) noexcept {
  if (this != &other) {
    (void)close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() { (void)close(); }

Result<void> Database::close() {
  if (!db_) return {};
  // sqlite3_close refuses while statements are alive; every Statement is an
  // RAII owner, so reaching here with one open is a bug worth reporting.
  int rc = sqlite3_close(db_);
  // On failure db_ keeps the handle, so the connection is still owned and close can be tried
  // again.
  if (rc != SQLITE_OK) return failure(db_, "couldn’t close the database");
  db_ = nullptr;
  return {};
}

std::string Database::error_message() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

Result<void> Database::exec(std::string_view sql) {
  std::string text(sql);
  char *message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string detail = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return Error{detail};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt *stmt = nullptr;
  // The length is passed, so the view needs no terminator. Only the first statement in the text is
  // compiled.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) return failure(db_, "couldn’t prepare a statement");
  return Statement(stmt, db_);
}

Result<std::optional<std::string>> Database::query_text(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  auto row = statement->step();
  if (!row) return row.error();
  // No row and a NULL value give the same empty optional; callers can't tell them apart.
  if (!*row || statement->is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(statement->text(0));
}

Statement::Statement(Statement &&other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_), bind_error_(std::move(other.bind_error_)) {}

Statement &Statement::operator=(Statement &&other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::note(int rc) {
  // Only the first failure of a chain is kept, so a later one can't hide the cause.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = std::string("couldn’t bind a value: ") + sqlite3_errstr(rc);
}

Statement &Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before step.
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
  if (bind_error_) return Error{*bind_error_};
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return failure(db_, "a database statement failed");
}

Result<void> Statement::run() {
  auto stepped = step();
  // The result is taken before the reset, which also clears bind_error_, so even a failed run
  // leaves the statement ready.
  reset();
  if (!stepped) return stepped.error();
  return {};
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

std::string Statement::text(int column) const {
  auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
  if (!data) return {};
  // The size is asked after sqlite3_column_text, which may convert the value, so it counts the
  // converted bytes and keeps embedded zeros.
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Result<Transaction> Transaction::begin_immediate(Database &db) {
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
  // db_ stays set after a failed COMMIT, so the destructor still rolls back.
  if (!committed) return Error{"couldn’t commit: " + committed.error().message};
  db_ = nullptr;
  return {};
}

} // namespace plumdial::storage::sqlite
