// Versioned schema changes. Each migration runs once, in its own write
// transaction together with the row that records it in schema_migrations, so
// a crash leaves the file at the last whole version. The list only grows:
// never edit or reorder a migration that has shipped.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "storage/sqlite.hpp"

namespace plumdial::storage {

struct Migration {
  int version; // 1, 2, 3, … in order, no gaps
  std::string_view name;
  Result<void> (*apply)(sqlite::Database &db);
};

// The migrations this program knows, oldest first.
std::span<const Migration> migrations();

// The highest applied version, 0 for a file without schema_migrations.
Result<int> schema_version(sqlite::Database &db);

// The applied version, or a refusal when it is newer than the list knows.
// Only reads.
Result<int> known_schema_version(sqlite::Database &db, std::span<const Migration> list);

// Applies every migration newer than the file's version. A file whose version
// is newer than the newest migration is refused before anything is written.
Result<void> migrate(sqlite::Database &db, std::span<const Migration> list);

} // namespace plumdial::storage
