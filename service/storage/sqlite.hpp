// A thin RAII layer over the SQLite C interface: a connection, prepared
// statements and write transactions, with failures returned as values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <sqlite3.h>

#include "common/result.hpp"
#include "common/store_refusal.hpp"

namespace plumdial::storage::sqlite {

class Statement;

// Why writes fail however often they are retried (common/store_refusal.hpp).
using Refusal = StoreRefusal;

inline Refusal refusal_in(std::string_view message) { return store_refusal_in(message); }

class Database {
public:
  enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly, ReadOnlyImmutable };

  // ReadOnlyImmutable reads the file as it stands, without locks, the
  // write-ahead log or its shared memory: for files on a read-only or full
  // file system, where those can't be created.
  static Result<Database> open(const std::filesystem::path &file, Mode mode);

  Database(Database &&other) noexcept;
  Database &operator=(Database &&other) noexcept;
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;
  ~Database();

  // Runs one or more statements that return no rows.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Runs a query expected to return one text value in one row, or none.
  Result<std::optional<std::string>> query_text(std::string_view sql);

  Result<void> close();

  sqlite3 *handle() const { return db_; }
  std::string error_message() const;

  // Every write on this connection is refused for this reason: a write
  // transaction doesn't begin, and a statement's failure to write names it.
  void refuse_writes(Refusal why) {
    if (refusal_) *refusal_ = why;
  }
  Refusal refusal() const { return refusal_ ? *refusal_ : Refusal::None; }

private:
  explicit Database(sqlite3 *db) : db_(db), refusal_(std::make_unique<Refusal>(Refusal::None)) {}
  sqlite3 *db_ = nullptr;
  // On the heap, so that statements can read it after the Database moved.
  std::unique_ptr<Refusal> refusal_;
};

class Statement {
public:
  Statement(Statement &&other) noexcept;
  Statement &operator=(Statement &&other) noexcept;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  ~Statement();

  // Binding is positional from 1. A failure is kept and reported by the next
  // step(), so a chain of binds needs no checks in between.
  Statement &bind(int index, std::string_view text);
  Statement &bind(int index, std::int64_t value);
  Statement &bind_null(int index);

  // true: a row is available; false: done.
  Result<bool> step();
  // Steps a statement that returns no rows, then resets it.
  Result<void> run();
  // Ready for the next use: resets and clears the bindings.
  void reset();

  std::string text(int column) const;
  std::int64_t integer(int column) const;
  bool is_null(int column) const;

private:
  friend class Database;
  Statement(sqlite3_stmt *stmt, sqlite3 *db, const Refusal *refusal) : stmt_(stmt), db_(db), refusal_(refusal) {}
  void note(int rc);

  sqlite3_stmt *stmt_ = nullptr;
  sqlite3 *db_ = nullptr;
  const Refusal *refusal_ = nullptr;
  std::optional<std::string> bind_error_;
};

// Resets a kept statement however the scope ends, so the next caller finds it
// ready and no read transaction stays open behind it.
class Using {
public:
  explicit Using(Statement &statement) : statement_(statement) {}
  Using(const Using &) = delete;
  Using &operator=(const Using &) = delete;
  ~Using() { statement_.reset(); }
  Statement *operator->() { return &statement_; }
  Statement &operator*() { return statement_; }

private:
  Statement &statement_;
};

// The row a statement stands on, as the readers below see it: its columns
// can be read, the statement can't be stepped or bound.
class Row {
public:
  explicit Row(const Statement &statement) : statement_(statement) {}
  std::string text(int column) const { return statement_.text(column); }
  std::int64_t integer(int column) const { return statement_.integer(column); }
  bool is_null(int column) const { return statement_.is_null(column); }

private:
  const Statement &statement_;
};

// The functions below step a bound statement and reset it however they end,
// so that a kept statement is ready for its next user and holds no read
// transaction open. A read function turns one Row into a value.

// The readers of a one-column query.
inline std::int64_t first_integer(const Row &row) { return row.integer(0); }
inline std::string first_text(const Row &row) { return row.text(0); }

template <class Read> using RowValue = std::invoke_result_t<Read &, const Row &>;

// Calls visit with every row in turn.
template <class Visit> Result<void> for_each_row(Statement &statement, Visit visit) {
  Using reset(statement);
  const Row row(statement);
  while (true) {
    auto stepped = statement.step();
    if (!stepped) return stepped.error();
    if (!*stepped) return {};
    visit(row);
  }
}

template <class Read> Result<std::vector<RowValue<Read>>> rows(Statement &statement, Read read) {
  std::vector<RowValue<Read>> found;
  auto done = for_each_row(statement, [&](const Row &row) { found.push_back(read(row)); });
  if (!done) return done.error();
  return found;
}

// Only the first row is stepped to: the rest of a query is never computed.
template <class Read> Result<std::optional<RowValue<Read>>> first_row(Statement &statement, Read read) {
  Using reset(statement);
  auto stepped = statement.step();
  if (!stepped) return stepped.error();
  if (!*stepped) return std::optional<RowValue<Read>>();
  return std::optional<RowValue<Read>>(read(Row(statement)));
}

// Whether the query finds anything at all.
inline Result<bool> has_row(Statement &statement) {
  Using reset(statement);
  return statement.step();
}

// The row a write's RETURNING clause gives. Its rows are stepped to the end:
// only then are the write's changes counted.
template <class Read> Result<std::optional<RowValue<Read>>> returned_row(Statement &statement, Read read) {
  std::optional<RowValue<Read>> first;
  auto done = for_each_row(statement, [&](const Row &row) {
    if (!first) first = read(row);
  });
  if (!done) return done.error();
  return first;
}

// BEGIN IMMEDIATE takes the write lock at the start, so two writers queue on
// the busy timeout instead of one failing halfway through with SQLITE_BUSY.
// A transaction that isn't committed rolls back when it goes out of scope.
class Transaction {
public:
  static Result<Transaction> begin_immediate(Database &db);

  Transaction(Transaction &&other) noexcept;
  Transaction &operator=(Transaction &&) = delete;
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  ~Transaction();

  Result<void> commit();

private:
  explicit Transaction(Database &db) : db_(&db) {}
  Database *db_;
};

} // namespace plumdial::storage::sqlite
