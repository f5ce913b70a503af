/*
 * Runs the row-reading helpers rows, first_row, has_row and returned_row against a real in-memory
 * SQLite database. The fixture gives every test a fresh table of three rows and prepares its
 * statements; the test binds values, passes the statement to a helper with read_pair or a small
 * reader, and checks the answer. A second query on the same statement, or a DROP TABLE that SQLite
 * refuses while a read is still pending, then shows in what state the helper left things.
 */
#include "storage/sqlite.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace plumdial::storage::sqlite {
namespace {

struct Pair {
  std::int64_t number;
  std::string name;
  // Lets EXPECT_EQ compare whole vectors and optionals of rows in one go.
  bool operator==(const Pair &) const = default;
};

// Reads by position, so a query used with it has to select the integer first and the text second.
Pair read_pair(const Row &row) { return Pair{row.integer(0), row.text(1)}; }

// Statements are kept and reused by the stores: each case below prepares
// once and asks again, so a helper that leaves a statement stepped or bound
// shows up as a wrong second answer or a table that can't be dropped.
class RowReading : public ::testing::Test {
protected:
  // A ":memory:" database belongs to its one connection, so no test sees rows another has written.
  // Failures throw, which gtest reports as a failed test.
  void SetUp() override {
    auto opened = Database::open(":memory:", Database::Mode::ReadWriteCreate);
    if (!opened) throw std::runtime_error(opened.error().message);
    db_.emplace(std::move(*opened));
    must(db_->exec("CREATE TABLE t (number INTEGER, name TEXT);"
                   " INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')"));
  }
  // Lets go of the statements while db_ is still open.
  void TearDown() override { kept_.clear(); }

  // The reference points into kept_, and a later call may move the vector's elements. Finish with
  // one statement before preparing the next.
  Statement &kept(std::string_view sql) {
    auto prepared = db_->prepare(sql);
    if (!prepared) throw std::runtime_error(prepared.error().message);
    return kept_.emplace_back(std::move(*prepared));
  }
  static void must(const Result<void> &done) {
    if (!done) throw std::runtime_error(done.error().message);
  }

  std::optional<Database> db_;
  std::vector<Statement> kept_;
};

TEST_F(RowReading, RowsReadsEveryRowInOrderAndLeavesTheStatementReadyAgain) {
  auto &select = kept("SELECT number, name FROM t WHERE number >= ?1 ORDER BY number");
  auto all = rows(select.bind(1, std::int64_t{1}), read_pair);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(*all, (std::vector<Pair>{{1, "one"}, {2, "two"}, {3, "three"}}));

  // Same statement, new value: a leftover position or the old binding of 1 would give a different
  // list.
  auto later = rows(select.bind(1, std::int64_t{3}), read_pair);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(*later, (std::vector<Pair>{{3, "three"}}));

  // Finding nothing is a success with an empty vector, not an error.
  auto none = rows(select.bind(1, std::int64_t{4}), read_pair);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
}

TEST_F(RowReading, FirstRowStopsAtTheFirstAndHoldsNothingOpen) {
  auto &select = kept("SELECT number, name FROM t WHERE number >= ?1 ORDER BY number");
  // Two rows match, 2 and 3, so the helper has to stop with one still unread.
  auto first = first_row(select.bind(1, std::int64_t{2}), read_pair);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, std::optional<Pair>(Pair{2, "two"}));
  // A statement left standing on a row keeps the table in use.
  auto &count = kept("SELECT count(*) FROM t");
  auto counted = first_row(count, [](const Row &row) { return row.integer(0); });
  ASSERT_TRUE(counted) << counted.error().message;
  EXPECT_EQ(*counted, std::optional<std::int64_t>(3));
  EXPECT_TRUE(db_->exec("DROP TABLE t")) << db_->error_message();

  must(db_->exec("CREATE TABLE t (number INTEGER, name TEXT)"));
  auto &again = kept("SELECT number, name FROM t");
  auto empty = first_row(again, read_pair);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, std::nullopt);
}

TEST_F(RowReading, HasRowTellsWhetherAQueryFindsAnything) {
  auto &select = kept("SELECT 1 FROM t WHERE name = ?1");
  const std::pair<const char *, bool> cases[] = {{"two", true}, {"four", false}, {"three", true}};
  for (const auto &[name, found] : cases) {
    auto has = has_row(select.bind(1, name));
    ASSERT_TRUE(has) << has.error().message;
    EXPECT_EQ(*has, found) << name;
  }
  EXPECT_TRUE(db_->exec("DROP TABLE t")) << db_->error_message();
}

TEST_F(RowReading, AFailedBindIsReportedAndTheStatementServesTheNextCaller) {
  auto &select = kept("SELECT number, name FROM t WHERE number = ?1");
  // The SQL has only parameter ?1, so binding 7 fails although binding 1 was fine. The chain
  // carries that failure along until rows reports it.
  auto wrong = rows(select.bind(1, std::int64_t{1}).bind(7, std::int64_t{1}), read_pair);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("bind"), std::string::npos) << wrong.error().message;
  auto wrong_first = first_row(select.bind(9, "x"), read_pair);
  ASSERT_FALSE(wrong_first);

  auto right = first_row(select.bind(1, std::int64_t{3}), read_pair);
  ASSERT_TRUE(right) << right.error().message;
  EXPECT_EQ(*right, std::optional<Pair>(Pair{3, "three"}));
}

TEST_F(RowReading, AStepThatFailsMidwayIsReportedNotCutShort) {
  // abs() of the smallest integer overflows: the last row fails.
  must(db_->exec("INSERT INTO t VALUES (-9223372036854775808, 'least')"));
  auto &select = kept("SELECT abs(number), name FROM t");
  // 1, 2 and 3 are read before the failing row; the answer must be the error, not those three
  // rows.
  auto read = rows(select, read_pair);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("integer overflow"), std::string::npos) << read.error().message;
  EXPECT_TRUE(db_->exec("DROP TABLE t")) << db_->error_message();
}

TEST_F(RowReading, AReturnedRowIsReadOnceTheWriteIsCompleteAndCounted) {
  auto &copy = kept("INSERT INTO t SELECT number + 10, name FROM t ORDER BY number RETURNING number, name");
  auto returned = returned_row(copy, read_pair);
  ASSERT_TRUE(returned) << returned.error().message;
  EXPECT_EQ(*returned, std::optional<Pair>(Pair{11, "one"}));
  // SQLite counts the changes of the last completed statement. Copies 11, 12 and 13 make 3,
  // although only the first was read.
  EXPECT_EQ(sqlite3_changes(db_->handle()), 3);

  // The highest number is now 13, so nothing is deleted and no row comes back.
  auto &none = kept("DELETE FROM t WHERE number > 100 RETURNING number, name");
  auto nothing = returned_row(none, read_pair);
  ASSERT_TRUE(nothing) << nothing.error().message;
  EXPECT_EQ(*nothing, std::nullopt);
  EXPECT_TRUE(db_->exec("DROP TABLE t")) << db_->error_message();
}

} // namespace
} // namespace plumdial::storage::sqlite
