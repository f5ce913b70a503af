// The Store on one SQLite file in the data directory, in WAL mode so readers
// never wait for the writer.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "storage/sqlite.hpp"
#include "storage/store.hpp"

namespace plumdial::storage {

inline constexpr std::string_view kDatabaseFileName = "plumdial.sqlite3";

class SqliteStore final : public Store {
public:
  // Opens the file, creating it if missing, and brings its schema up to date.
  // A file from a newer plumdial-service, or one that isn't Plumdial's, is
  // refused before anything is written to it.
  static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path &file);

  Result<std::optional<std::string>> service_meta(std::string_view key) override;

private:
  explicit SqliteStore(sqlite::Database db) : db_(std::move(db)) {}

  // One connection, one caller at a time: enough while every operation is a
  // short statement. Members close in reverse order: statements before the
  // connection they belong to.
  std::mutex mutex_;
  sqlite::Database db_;
  std::optional<sqlite::Statement> select_meta_;
};

} // namespace plumdial::storage
