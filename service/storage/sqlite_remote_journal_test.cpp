// The journal of remote changes on a real SQLite file: what a restart finds
// of a change cut short, and what goes with the account it belongs to.
#include <gtest/gtest.h>

#include "connections/remote_writes.hpp"
#include "storage/sqlite_remote_journal.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::storage {
namespace {

class RemoteJournalTest : public ::testing::Test {
protected:
  // The store opens first because its migrations create the tables the journal needs. The user
  // comes before the account that names it, and account_ takes the id the store returned.
  void SetUp() override {
    auto opened = SqliteStore::open(file());
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    ASSERT_TRUE(
        *store_->create_user(UserRecord{"u1", "u1@example.com", "$argon2id$stub", "{}", 100, std::nullopt, 100, 100}));
    auto saved = store_->save_remote_account(RemoteAccount{"apple:a1", "u1", "ann@icloud.example", "caldav",
                                                           "https://dav.example", "ann@icloud.example", "sealed-secret",
                                                           "https://dav.example/u/", 0, ""},
                                             100);
    ASSERT_TRUE(saved);
    account_ = *saved;
    auto journal = SqliteRemoteJournal::open(file());
    ASSERT_TRUE(journal) << journal.error().message;
    journal_ = std::move(*journal);
  }

  std::filesystem::path file() const { return temp_.path() / kDatabaseFileName; }

  // A change in two steps: create new.ics, then update old.ics, which expects etag "e1" and
  // carries both the new text CUT and the earlier text WHOLE. The id 0 is a placeholder until
  // begin returns the real one.
  static JournalEntry split(const std::string &account) {
    JournalEntry entry{0, account, "work", false, {}, 100};
    entry.steps.push_back({JournalStep::Kind::Create, "new@test", "https://dav.example/u/office/new.ics", "", false,
                           "NEW", "", false, false, ""});
    entry.steps.push_back({JournalStep::Kind::Update, "old@test", "https://dav.example/u/office/old.ics", "\"e1\"",
                           false, "CUT", "WHOLE", false, false, ""});
    return entry;
  }

  // Members are destroyed in reverse order, so the journal and the store close their connections
  // before the folder holding their file goes.
  plumdial::testing::TempDir temp_;
  std::unique_ptr<SqliteStore> store_;
  std::unique_ptr<SqliteRemoteJournal> journal_;
  std::string account_;
};

TEST_F(RemoteJournalTest, AChangeCutShortIsFoundAgainByANewConnectionWithTheStepsDoneSoFar) {
  auto entry = split(account_);
  auto id = journal_->begin(entry);
  ASSERT_TRUE(id) << id.error().message;
  // save finds the row by this id; with the 0 from split its UPDATE would match nothing.
  entry.id = *id;
  // Only the first step is marked, as if the service stopped between the two, so the second must
  // come back not done.
  entry.steps[0].done = true;
  entry.steps[0].etag = "\"n1\"";
  ASSERT_TRUE(journal_->save(entry));

  // What a restarted service reads.
  auto reopened = SqliteRemoteJournal::open(file());
  // The first journal is still open, but the new one shares no memory with it, so what it finds
  // came from the file.
  ASSERT_TRUE(reopened);
  auto found = (*reopened)->entries(account_);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  const auto &back = found->front();
  EXPECT_EQ(back.id, *id);
  EXPECT_FALSE(back.waiting);
  ASSERT_EQ(back.steps.size(), 2u);
  EXPECT_EQ(back.steps[0].kind, JournalStep::Kind::Create);
  EXPECT_TRUE(back.steps[0].done);
  EXPECT_EQ(back.steps[0].etag, "\"n1\"");
  EXPECT_EQ(back.steps[1].kind, JournalStep::Kind::Update);
  EXPECT_FALSE(back.steps[1].done);
  EXPECT_EQ(back.steps[1].expect_etag, "\"e1\"");
  EXPECT_EQ(back.steps[1].before_ics, "WHOLE");

  // Deleted through the second connection and looked for through the first, so the two must agree
  // on the file.
  ASSERT_TRUE((*reopened)->finish(*id));
  auto after = journal_->entries(std::nullopt);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
}

TEST_F(RemoteJournalTest, RemovingTheAccountTakesItsWaitingChangesAndNotices) {
  ASSERT_TRUE(journal_->begin(split(account_)));
  ASSERT_TRUE(journal_->add_notice(account_, "kept both", 200));
  // The notice is from 200, so asking from 150 finds it and asking from 201 below doesn't.
  auto notices = journal_->notices(account_, 150);
  ASSERT_TRUE(notices);
  EXPECT_EQ(*notices, std::vector<std::string>{"kept both"});
  auto older = journal_->notices(account_, 201);
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->empty());

  // The account is removed through the store's connection, and finish is never called for the
  // entry.
  ASSERT_TRUE(*store_->remove_account("u1", account_));
  // Asks for every account, so a row left behind can't be hidden by the account filter.
  auto left = journal_->entries(std::nullopt);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
  // Asks from time 0, so the notice from 200 would show if it were still there.
  auto gone = journal_->notices(account_, 0);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->empty());
}

TEST(RequestIds, ARetryGetsTheSameIdAndNothingElseDoes) {
  using connections::id_for_request;
  const auto id = id_for_request("u1", "apple:a1", "work", "req-1");
  EXPECT_EQ(id, id_for_request("u1", "apple:a1", "work", "req-1"));
  // This length and the 4 at index 14 match a version 4 UUID written as text: eight digits, a
  // hyphen, four digits and a hyphen fill indexes 0 to 13.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // The first four each change one argument. The last keeps the joined text the same, "workreq-1",
  // and moves only the boundary between calendar and request.
  for (const auto &other :
       {id_for_request("u2", "apple:a1", "work", "req-1"), id_for_request("u1", "apple:a2", "work", "req-1"),
        id_for_request("u1", "apple:a1", "home", "req-1"), id_for_request("u1", "apple:a1", "work", "req-2"),
        // The parts are kept apart: moving a character from one to the next changes the id.
        id_for_request("u1", "apple:a1", "wor", "kreq-1")}) {
    EXPECT_NE(other, id);
  }
}

} // namespace
} // namespace plumdial::storage
