/*
 * Opens real database files in temporary directories and checks what opening does to them: a new
 * file gets its schema, an existing one keeps its data, and an unsuitable one is refused with its
 * bytes unchanged. The results are read back through a separate read-only connection, so the
 * checks rest on the file's contents and not only on the store's answers. The last test leaves
 * SqliteStore out and drives the migration runner directly with small migrations of its own.
 */
#include "storage/sqlite_store.hpp"

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "storage/migrations.hpp"
#include "testing/support.hpp"

namespace plumdial::storage {
namespace {

using plumdial::testing::read_file;
using plumdial::testing::TempDir;

// A second, independent connection to look at the file the way any SQLite
// tool would.
sqlite::Database inspect(const std::filesystem::path &file) {
  // Read-only, so looking can't alter the file under test. Failures throw because ASSERT macros
  // work only in functions returning void.
  auto db = sqlite::Database::open(file, sqlite::Database::Mode::ReadOnly);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

// An absent value becomes the text "(null)", which then shows up in the failed comparison.
std::string text(sqlite::Database &db, std::string_view sql) {
  auto value = db.query_text(sql);
  if (!value) throw std::runtime_error(value.error().message);
  return value->value_or("(null)");
}

class SqliteStoreTest : public ::testing::Test {
protected:
  // Must stay above file_, whose initializer reads temp_.path(): members are initialized in
  // declaration order.
  TempDir temp_;
  std::filesystem::path file_ = temp_.path() / kDatabaseFileName;
};

TEST_F(SqliteStoreTest, FreshFileIsMigratedToTheLatestVersionInWalMode) {
  auto store = SqliteStore::open(file_);
  ASSERT_TRUE(store) << store.error().message;

  auto id = (*store)->service_meta("instance_id");
  ASSERT_TRUE(id);
  ASSERT_TRUE(id->has_value());
  // The shape of a random (version 4) UUID: the third group starts with 4, the fourth with 8, 9, a
  // or b.
  EXPECT_TRUE(std::regex_match(**id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << **id;
  auto created = (*store)->service_meta("created_at");
  ASSERT_TRUE(created && created->has_value());
  EXPECT_TRUE(std::regex_match(**created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << **created;
  // An unknown key is a success holding an empty optional, not an error.
  auto missing = (*store)->service_meta("no_such_key");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  auto db = inspect(file_);
  EXPECT_EQ(text(db, "PRAGMA journal_mode"), "wal");
  // Expected values come from migrations() itself, so a new migration needs no edit here. The
  // maximum shows the last one ran, the count that each left exactly one row.
  EXPECT_EQ(text(db, "SELECT MAX(version) FROM schema_migrations"), std::to_string(migrations().back().version));
  EXPECT_EQ(text(db, "SELECT count(*) FROM schema_migrations"), std::to_string(migrations().size()));
}

TEST_F(SqliteStoreTest, ReopeningKeepsTheDataAndAppliesNothingAgain) {
  std::string first_id;
  {
    // The inner scope closes the store, so the second open has to find everything in the file.
    auto store = SqliteStore::open(file_);
    ASSERT_TRUE(store);
    first_id = (*store)->service_meta("instance_id")->value();
  }
  std::string applied_before;
  {
    auto db = inspect(file_);
    // Joins every version with its applied_at, so an extra row or a changed timestamp alters the
    // string.
    applied_before = text(db, "SELECT group_concat(version || ' ' || applied_at) FROM schema_migrations");
  }

  auto again = SqliteStore::open(file_);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ((*again)->service_meta("instance_id")->value(), first_id);
  auto db = inspect(file_);
  EXPECT_EQ(text(db, "SELECT group_concat(version || ' ' || applied_at) FROM schema_migrations"), applied_before);
  // The two rows are instance_id and created_at; reopening must add no others.
  EXPECT_EQ(text(db, "SELECT count(*) FROM service_meta"), "2");
}

// Files the store must refuse, each made by a plain SQLite connection or as
// plain bytes, and compared byte for byte afterwards.
TEST_F(SqliteStoreTest, RefusedFilesAreLeftUntouched) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path &)> make;
    std::string reason;
  };
  // One past the last known version: if that were 7, the file would claim 8 and the message would
  // say this service knows up to 7.
  const int newer = migrations().back().version + 1;
  const Case cases[] = {
      {"newer version",
       [&](const std::filesystem::path &file) {
         // A failed ASSERT in here leaves only the lambda, not the test. The connection closes on
         // return, before the file's bytes are read.
         auto db = sqlite::Database::open(file, sqlite::Database::Mode::ReadWriteCreate);
         ASSERT_TRUE(db);
         ASSERT_TRUE(db->exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                              " applied_at TEXT NOT NULL);"
                              "INSERT INTO schema_migrations VALUES (1, 'service_meta', '2026-01-01T00:00:00Z');"
                              "INSERT INTO schema_migrations VALUES (" +
                              std::to_string(newer) +
                              ", 'from the future', '2027-01-01T00:00:00Z');"
                              "CREATE TABLE future_things (id INTEGER PRIMARY KEY);"));
       },
       "it was written by a newer plumdial-service (data version " + std::to_string(newer) + "; this one knows up to " +
           std::to_string(newer - 1) + "). Update plumdial-service or choose another --data directory"},
      {"another program's database",
       [](const std::filesystem::path &file) {
         auto db = sqlite::Database::open(file, sqlite::Database::Mode::ReadWriteCreate);
         ASSERT_TRUE(db);
         ASSERT_TRUE(db->exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"));
       },
       "it isn’t a Plumdial data file. Choose another --data directory"},
      {"not a database",
       [](const std::filesystem::path &file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'z'); },
       "couldn’t prepare a statement: file is not a database"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so no file carries over into the next.
    TempDir temp;
    const auto file = temp.path() / kDatabaseFileName;
    c.make(file);
    const std::string before = read_file(file);
    // Catches a make step that failed, which would leave nothing meaningful to compare.
    ASSERT_FALSE(before.empty());

    auto store = SqliteStore::open(file);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().message, c.reason);
    EXPECT_EQ(read_file(file), before);
    // In WAL mode new writes go first to this side file, so unchanged bytes in the main file
    // wouldn't be proof enough.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  }
}

Result<void> create_a(sqlite::Database &db) { return db.exec("CREATE TABLE a (x)"); }
// Fails after creating its table, so there is something to roll back.
Result<void> create_b_then_fail(sqlite::Database &db) {
  if (auto made = db.exec("CREATE TABLE b (x)"); !made) return made;
  return Error{"disk full"};
}
Result<void> create_b(sqlite::Database &db) { return db.exec("CREATE TABLE b (x)"); }

TEST_F(SqliteStoreTest, EachMigrationCommitsOnItsOwnAndRunsOnce) {
  auto db = sqlite::Database::open(file_, sqlite::Database::Mode::ReadWriteCreate);
  ASSERT_TRUE(db);

  const Migration failing[] = {{1, "a", &create_a}, {2, "b", &create_b_then_fail}};
  auto failed = migrate(*db, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "migration 2 (b) failed: disk full");
  // Migration 1 stays committed, while table b and the record of version 2 are both gone.
  EXPECT_EQ(*schema_version(*db), 1);
  EXPECT_EQ(text(*db, "SELECT count(*) FROM sqlite_schema WHERE name = 'b'"), "0");

  // Migration 1 would fail if it ran again: its table exists.
  const Migration fixed[] = {{1, "a", &create_a}, {2, "b", &create_b}};
  auto migrated = migrate(*db, fixed);
  ASSERT_TRUE(migrated) << migrated.error().message;
  EXPECT_EQ(*schema_version(*db), 2);
  // With nothing pending, a further run succeeds; either CREATE TABLE would fail if repeated.
  EXPECT_TRUE(migrate(*db, fixed));
}

} // namespace
} // namespace plumdial::storage
