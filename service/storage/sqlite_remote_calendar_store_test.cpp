// Mirrored accounts on a real SQLite file: what a sync and a removal leave
// behind, where a fault would change feed ids under the client, let an old
// etag through, or leave a user's data after they removed the account.
#include <gtest/gtest.h>

#include <functional>

#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::storage {
namespace {

// Each test gets a fixture of its own, and with it a new database file, so no test sees the rows
// of another.
class RemoteStoreTest : public ::testing::Test {
protected:
  // A failed ASSERT in here also keeps the test body from running, so the tests can rely on the
  // users, the account apple:a1 and its calendar "work".
  void SetUp() override {
    auto opened = SqliteStore::open(temp_.path() / kDatabaseFileName);
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    for (const char *id : {"u1", "u2"}) {
      ASSERT_TRUE(*store_->create_user(
          UserRecord{id, std::string(id) + "@example.com", "$argon2id$stub", "{}", 100, std::nullopt, 100, 100}));
    }
    ASSERT_TRUE(store_->ensure_local_account("u1", "u1@example.com"));
    auto saved = store_->save_remote_account(account("apple:a1", "u1"), 100);
    ASSERT_TRUE(saved && *saved == "apple:a1");
    ASSERT_TRUE(store_->save_remote_calendar(
        "apple:a1", RemoteCalendar{"work", "https://dav.example/u/office/", "Work", "#ff8800", "writer", {}, {}}));
  }

  // Only the id and the user vary; provider, server and username are fixed. Saving it twice for
  // one user is therefore a reconnect, while saving it for another user makes a new account.
  static RemoteAccount account(std::string id, std::string user) {
    return RemoteAccount{
        std::move(id),        std::move(user), "ann@icloud.example",     "caldav", "https://dav.example",
        "ann@icloud.example", "sealed-secret", "https://dav.example/u/", 0,        ""};
  }

  // Without a recurrence id the row is a series of three days, 14 to 16 October. The overrides in
  // these tests name the 15th and the 16th, its second and third occurrence.
  static calendar::EventRecord row(std::string uid, std::string recurrence_id, std::string title) {
    calendar::EventRecord e;
    e.uid = std::move(uid);
    e.recurrence_id = std::move(recurrence_id);
    e.title = std::move(title);
    e.start = "2026-10-14T09:00:00";
    e.end = "2026-10-14T10:00:00";
    e.zone = "Europe/Berlin";
    if (e.recurrence_id.empty()) e.rrule = "FREQ=DAILY;COUNT=3";
    return e;
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed read
  // gives an empty list, so the caller's test goes on.
  std::vector<calendar::EventRecord> rows(std::string_view uid) {
    auto found = store_->events_with_uid("u1", "apple:a1", "work", uid);
    EXPECT_TRUE(found);
    return found ? *found : std::vector<calendar::EventRecord>{};
  }

  // Declared before store_, so it is destroyed after it: the store closes its file before the
  // directory object goes.
  plumdial::testing::TempDir temp_;
  std::unique_ptr<SqliteStore> store_;
};

TEST_F(RemoteStoreTest, TheLastGoodSyncOutlivesLaterFailures) {
  // Reads both times as a pair, the last sync first and the last good one second. The -1 pair
  // equals none of the expected values, so a failed read can't pass for a result.
  auto synced_ok_at = [&] {
    auto all = store_->remote_accounts(std::string_view("u1"));
    EXPECT_TRUE(all && all->size() == 1);
    return all && all->size() == 1 ? std::pair{(*all)[0].synced_at, (*all)[0].synced_ok_at} : std::pair{-1L, -1L};
  };
  EXPECT_EQ(synced_ok_at(), (std::pair{0L, 0L}));
  ASSERT_TRUE(store_->record_sync("apple:a1", 200, ""));
  EXPECT_EQ(synced_ok_at(), (std::pair{200L, 200L}));
  // Two failures in a row, to show that the second one doesn't move the good time either.
  ASSERT_TRUE(store_->record_sync("apple:a1", 300, "We couldn’t update the calendars of ann just now."));
  ASSERT_TRUE(store_->record_sync("apple:a1", 400, "We couldn’t update the calendars of ann just now."));
  EXPECT_EQ(synced_ok_at(), (std::pair{400L, 200L}));
  ASSERT_TRUE(store_->record_sync("apple:a1", 500, ""));
  EXPECT_EQ(synced_ok_at(), (std::pair{500L, 500L}));
  // Connecting the account again starts its history afresh.
  ASSERT_TRUE(store_->save_remote_account(account("apple:a1", "u1"), 600));
  // The save found the same login and updated its row, which put both times back to 0.
  EXPECT_EQ(synced_ok_at(), (std::pair{0L, 0L}));
}

// Follows one resource through a new copy, a new address and its removal. The series has to keep
// its row id throughout a resync, with its version going up by one.
TEST_F(RemoteStoreTest, AResyncedResourceKeepsRowIdsAndMovesVersionsOn) {
  const RemoteResource first{"https://dav.example/u/office/x.ics", "s@test", "\"e1\""};
  ASSERT_TRUE(store_->mirror_resource("apple:a1", "work", first,
                                      {row("s@test", "", "Series"), row("s@test", "2026-10-15T09:00:00", "Moved")}));
  auto before = rows("s@test");
  ASSERT_EQ(before.size(), 2u);

  // The server's new copy: the series renamed, the override gone, another one added.
  const RemoteResource second{first.url, "s@test", "\"e2\""};
  ASSERT_TRUE(store_->mirror_resource(
      "apple:a1", "work", second, {row("s@test", "", "Series renamed"), row("s@test", "2026-10-16T09:00:00", "New")}));
  auto after = rows("s@test");
  ASSERT_EQ(after.size(), 2u);
  // Picks the series by its empty recurrence id, so the test doesn't depend on the order the rows
  // come in.
  const auto &master_before = before[0].recurrence_id.empty() ? before[0] : before[1];
  const auto &master_after = after[0].recurrence_id.empty() ? after[0] : after[1];
  EXPECT_EQ(master_after.id, master_before.id);
  EXPECT_EQ(master_after.version, master_before.version + 1);
  EXPECT_EQ(master_after.title, "Series renamed");
  // Two rows are left and neither is the override for the 15th, so the second one must be the new
  // override for the 16th.
  for (const auto &r : after) EXPECT_NE(r.recurrence_id, "2026-10-15T09:00:00");

  auto resources = store_->remote_resources("apple:a1", "work");
  ASSERT_TRUE(resources);
  ASSERT_EQ(resources->size(), 1u);
  EXPECT_EQ((*resources)[0].etag, "\"e2\"");

  // The same uid showing up under another name replaces the old record.
  ASSERT_TRUE(store_->mirror_resource("apple:a1", "work", {"https://dav.example/u/office/y.ics", "s@test", "\"e3\""},
                                      {row("s@test", "", "Series")}));
  resources = store_->remote_resources("apple:a1", "work");
  ASSERT_EQ(resources->size(), 1u);
  EXPECT_EQ((*resources)[0].url, "https://dav.example/u/office/y.ics");
  // The copy under the new address held the series alone, so the override for the 16th is gone as
  // well.
  EXPECT_EQ(rows("s@test").size(), 1u);

  // Forgetting by address has to find the uid and take the events too, not just the record.
  ASSERT_TRUE(store_->forget_resource("apple:a1", "work", "https://dav.example/u/office/y.ics"));
  EXPECT_TRUE(rows("s@test").empty());
  EXPECT_TRUE(store_->remote_resources("apple:a1", "work")->empty());
}

TEST_F(RemoteStoreTest, ReconnectingKeepsTheAccountAndRemovalTakesEverything) {
  // The same user, provider, server and username as in SetUp, so the new id is dropped and the old
  // one returned.
  auto again = store_->save_remote_account(account("apple:other", "u1"), 200);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "apple:a1");
  ASSERT_TRUE(store_->mirror_resource("apple:a1", "work", {"https://dav.example/u/office/x.ics", "s@test", "\"e1\""},
                                      {row("s@test", "", "Series")}));

  // Both refusals are successful results that hold false. The star reads that value, where testing
  // the result itself would only tell that the call worked.
  EXPECT_FALSE(*store_->remove_account("u2", "apple:a1")); // someone else's
  EXPECT_FALSE(*store_->remove_account("u1", "local:u1")); // the local account stays
  EXPECT_TRUE(*store_->remove_account("u1", "apple:a1"));
  EXPECT_TRUE(store_->remote_accounts("u1")->empty());
  auto calendars = store_->calendars("u1");
  ASSERT_TRUE(calendars);
  ASSERT_EQ(calendars->size(), 1u);
  EXPECT_EQ((*calendars)[0].account_id, "local:u1");
  // remove_account deletes the account's own row and leaves the rest to the database. These checks
  // make sure that the events, resources and calendars go with it.
  EXPECT_TRUE(rows("s@test").empty());
  EXPECT_TRUE(store_->remote_resources("apple:a1", "work")->empty());
  EXPECT_TRUE(store_->remote_calendars("apple:a1")->empty());
}

// A resource made here waits for the sync that asks after it by name, in the
// file (a restart must not forget it), whatever is written over it before
// then; settling one account leaves another's waiting.
TEST_F(RemoteStoreTest, AResourceMadeHereWaitsInTheFileUntilItsAccountIsSettled) {
  // The same login under u2 is a separate account, since the user is part of what identifies one.
  ASSERT_TRUE(store_->save_remote_account(account("apple:a2", "u2"), 100));
  ASSERT_TRUE(store_->save_remote_calendar(
      "apple:a2", RemoteCalendar{"home", "https://dav.example/v/home/", "Home", "", "owner", {}, {}}));
  const std::string made = "https://dav.example/u/office/made.ics";
  ASSERT_TRUE(store_->save_resource("apple:a1", "work", {made, "m@test", "\"e1\"", true}));
  // Saved without the flag, so it must not turn up among the waiting ones below.
  ASSERT_TRUE(store_->save_resource("apple:a1", "work", {"https://dav.example/u/office/old.ics", "o@test", "\"e1\""}));
  ASSERT_TRUE(
      store_->save_resource("apple:a2", "home", {"https://dav.example/v/home/m.ics", "n@test", "\"e1\"", true}));
  // Written again before any sync: by our next write, and by a read-back.
  ASSERT_TRUE(store_->save_resource("apple:a1", "work", {made, "m@test", "\"e2\""}));
  ASSERT_TRUE(store_->mirror_resource("apple:a1", "work", {made, "m@test", "\"e3\""}, {row("m@test", "", "Made")}));

  // A second store on the same file, opened while the first is still there, can know of the
  // waiting resource only from what was written.
  auto reopened = SqliteStore::open(temp_.path() / kDatabaseFileName);
  ASSERT_TRUE(reopened) << reopened.error().message;
  // The addresses still marked as made here in one calendar, in the order of remote_resources.
  const auto waiting = [&](SqliteStore &store, const char *account, const char *calendar) {
    std::vector<std::string> urls;
    auto resources = store.remote_resources(account, calendar);
    EXPECT_TRUE(resources) << resources.error().message;
    if (!resources) return urls;
    for (const auto &r : *resources) {
      if (r.made_here) urls.push_back(r.url);
    }
    return urls;
  };
  EXPECT_EQ(waiting(**reopened, "apple:a1", "work"), std::vector<std::string>{made});
  EXPECT_EQ((*reopened)->remote_resources("apple:a1", "work")->at(0).etag, "\"e3\"");

  ASSERT_TRUE((*reopened)->settle_made_here("apple:a1"));
  EXPECT_TRUE(waiting(**reopened, "apple:a1", "work").empty());
  // Settling apple:a1 must not reach the resource waiting in the other account.
  EXPECT_EQ(waiting(**reopened, "apple:a2", "home"), std::vector<std::string>{"https://dav.example/v/home/m.ics"});
}

// The colour is stored in remote_calendars, the name and access role in calendars. The user's
// calendar list has to bring them together.
TEST_F(RemoteStoreTest, CalendarsCarryTheirColourAndAccess) {
  auto calendars = store_->calendars("u1");
  ASSERT_TRUE(calendars);
  auto work = std::ranges::find_if(*calendars, [](const auto &c) { return c.account_id == "apple:a1"; });
  // Stops the test here if the calendar is missing, as the lines below read through the iterator.
  ASSERT_NE(work, calendars->end());
  EXPECT_EQ(work->color, "#ff8800");
  EXPECT_EQ(work->access_role, "writer");
  EXPECT_EQ(work->name, "Work");
}

// A kept feed answer stands while its user's generation does: every step a
// sync takes on a user's mirrored calendars must move that user's counter
// (or the window keeps showing the server's old copy), and none may move
// another user's (or their kept answers are thrown away for nothing).
TEST_F(RemoteStoreTest, EverySyncStepMovesItsUsersGenerationAndNoOneElses) {
  // Gives u2 a local account like the one u1 has, before any counter is read.
  ASSERT_TRUE(store_->ensure_local_account("u2", "u2@example.com"));
  const RemoteResource x{"https://dav.example/u/office/x.ics", "s@test", "\"e1\""};
  const RemoteResource x_again{x.url, x.uid, "\"e2\""};
  struct Step {
    const char *name;
    std::function<bool()> run;
  };
  // The steps run in this order on one store and build on each other: the third drops the override
  // the second added, and the account goes last because the others need it.
  const std::vector<Step> steps{
      {"a resource mirrored",
       [&] { return bool(store_->mirror_resource("apple:a1", "work", x, {row("s@test", "", "Series")})); }},
      {"its new copy with an override",
       [&] {
         return bool(
             store_->mirror_resource("apple:a1", "work", x_again,
                                     {row("s@test", "", "Renamed"), row("s@test", "2026-10-15T09:00:00", "Moved")}));
       }},
      {"its copy without the override",
       [&] { return bool(store_->mirror_resource("apple:a1", "work", x, {row("s@test", "", "Renamed")})); }},
      {"the calendar's colour changed",
       [&] {
         // Only the colour differs from SetUp, so the change lies in the remote_calendars row
         // alone.
         return bool(store_->save_remote_calendar(
             "apple:a1", RemoteCalendar{"work", "https://dav.example/u/office/", "Work", "#0088ff", "writer", {}, {}}));
       }},
      {"the calendar renamed",
       [&] {
         // Now only the name differs from the step before, which changes the calendars row
         // instead.
         return bool(store_->save_remote_calendar(
             "apple:a1",
             RemoteCalendar{"work", "https://dav.example/u/office/", "Office", "#0088ff", "writer", {}, {}}));
       }},
      {"another calendar found",
       [&] {
         return bool(store_->save_remote_calendar(
             "apple:a1", RemoteCalendar{"home", "https://dav.example/u/home/", "Home", "", "owner", {}, {}}));
       }},
      {"the resource gone from the server", [&] { return bool(store_->forget_resource("apple:a1", "work", x.url)); }},
      {"a calendar gone from the server", [&] { return bool(store_->remove_remote_calendar("apple:a1", "home")); }},
      {"the account removed",
       [&] {
         // The result holds a bool of its own. Converting it like the other steps would count a
         // removal that found nothing as done.
         auto removed = store_->remove_account("u1", "apple:a1");
         return removed && *removed;
       }},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.name);
    // Read afresh for each step, so a step that moves nothing can't pass on the strength of an
    // earlier one.
    auto mine_before = store_->user_generation("u1");
    auto theirs_before = store_->user_generation("u2");
    auto store_before = store_->calendar_generation();
    ASSERT_TRUE(mine_before && theirs_before && store_before);
    ASSERT_TRUE(step.run());
    auto mine = store_->user_generation("u1");
    auto theirs = store_->user_generation("u2");
    auto store_now = store_->calendar_generation();
    ASSERT_TRUE(mine && theirs && store_now);
    // Greater, not exactly one more: a step may write several rows, and how far the counter moves
    // is left open. The other user's counter, though, has to stay exactly the same.
    EXPECT_GT(*mine, *mine_before);
    EXPECT_EQ(*theirs, *theirs_before);
    EXPECT_GT(*store_now, *store_before);
  }
}

} // namespace
} // namespace plumdial::storage
