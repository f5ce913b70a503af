// The calendar's reads on connections of their own, beside the writer: each
// answered write is seen by the next read on any thread, counts only grow
// while writes go on, and a write transaction held elsewhere neither blocks a
// read nor shows through before it commits. Changes written together, and the
// rows a feed's range is read with.
#include <atomic>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::storage {
namespace {

// Runs a SqliteStore against a real database file in a temporary directory, with one user and that
// user's local account set up for each test. The tests write through write_events or add_events
// and read back through event, events_near and the generation counters, often from many threads at
// once on the one shared store. Worker threads tally trouble in atomics or in slots of their own,
// and the totals are checked after the threads are joined. Some tests open a second connection to
// the same file, to hold a write transaction or to empty the log.
class CalendarReadersTest : public ::testing::Test {
protected:
  // A failed ASSERT here ends the setup and keeps the test body from running, so the tests may use
  // store_ and account_ without checking them.
  void SetUp() override {
    auto opened = SqliteStore::open(temp_.path() / kDatabaseFileName);
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    ASSERT_TRUE(
        *store_->create_user(UserRecord{"u1", "u1@example.com", "$argon2id$stub", "{}", 100, std::nullopt, 100, 100}));
    auto local = store_->ensure_local_account("u1", "u1@example.com");
    ASSERT_TRUE(local);
    account_ = local->id;
  }

  // The id is copied into e.id before it is moved into e.uid; the other way round e.id would be
  // left with a moved-from string. Id and uid are thus the same, which makes each event a series
  // of its own unless a test changes the uid. The times lie inside the range that
  // events_on_the_day asks for, so every event left as built here is counted there.
  static calendar::EventRecord single(std::string id, std::string title) {
    calendar::EventRecord e;
    e.id = id;
    e.uid = std::move(id);
    e.title = std::move(title);
    e.start = "2026-10-14T09:00:00";
    e.end = "2026-10-14T10:00:00";
    e.zone = "Europe/Berlin";
    e.version = 1;
    return e;
  }

  // A failed read is reported as a test failure and counted as 0. EXPECT is used because ASSERT
  // can't return from a function that has a value to give.
  std::size_t events_on_the_day() {
    auto found = store_->events_near("u1", account_, kLocalCalendarId, "2026-10-13", "2026-10-16");
    EXPECT_TRUE(found) << found.error().message;
    return found ? found->size() : 0;
  }

  // Declared before store_, so destroyed after it: the store has closed its file by the time the
  // directory's owner goes.
  plumdial::testing::TempDir temp_;
  std::unique_ptr<SqliteStore> store_;
  std::string account_;
};

TEST_F(CalendarReadersTest, EveryThreadReadsItsOwnWriteRightAfterIt) {
  std::atomic<int> unseen{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const auto id = "e" + std::to_string(t) + "-" + std::to_string(i);
        // Read before the write, so that the later reading has something to exceed. Other threads
        // may write in between, which can only push the number further up.
        const auto before = store_->calendar_generation();
        EventWrite write;
        write.put.push_back(single(id, "Call " + id));
        auto written = store_->write_events("u1", account_, kLocalCalendarId, write);
        if (!written || *written != WriteOutcome::Written || !before) {
          ++failed;
          continue;
        }
        auto after = store_->calendar_generation();
        auto found = store_->event("u1", account_, kLocalCalendarId, id);
        auto near = store_->events_near("u1", account_, kLocalCalendarId, "2026-10-13", "2026-10-16");
        if (!after || !found || !near) {
          ++failed;
          continue;
        }
        const bool listed = std::ranges::any_of(*near, [&](const auto &e) { return e.id == id; });
        // Equality counts as unseen too: this thread's own write lies between the two readings, so
        // the generation must have grown by it whatever the other threads did. The same write must
        // show both in the lookup by id and in the range.
        if (*after <= *before || !*found || (*found)->title != "Call " + id || !listed) ++unseen;
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(unseen.load(), 0);
  // 8 threads with 20 events each, all with distinct ids such as e3-17, make 160 rows.
  EXPECT_EQ(events_on_the_day(), 160u);
}

TEST_F(CalendarReadersTest, CountsOnlyGrowWhileWritesGoOn) {
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; i < 60; ++i) {
      EventWrite write;
      write.put.push_back(single("w" + std::to_string(i), "Write"));
      // Only an error fails here; a write that was answered but not carried out would show in the
      // final count of 60.
      EXPECT_TRUE(store_->write_events("u1", account_, kLocalCalendarId, write));
    }
    // Cleared after the last write, which lets the readers' loops end; until then they keep
    // reading alongside the writer.
    writing = false;
  });
  std::atomic<int> shrank{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      // Each reader compares only with its own previous count, since counts taken by different
      // threads have no order between them. A later read that finds fewer rows than an earlier one
      // would have gone back to an older state.
      std::size_t last = 0;
      while (writing) {
        const auto now = events_on_the_day();
        if (now < last) ++shrank;
        last = now;
      }
    });
  }
  writer.join();
  for (auto &reader : readers) reader.join();
  EXPECT_EQ(shrank.load(), 0);
  EXPECT_EQ(events_on_the_day(), 60u);
}

TEST_F(CalendarReadersTest, AWriteHeldElsewhereNeitherBlocksReadsNorShowsBeforeItCommits) {
  EventWrite first;
  first.put.push_back(single("kept", "Kept"));
  ASSERT_TRUE(store_->write_events("u1", account_, kLocalCalendarId, first));

  auto other = sqlite::Database::open(temp_.path() / kDatabaseFileName, sqlite::Database::Mode::ReadWrite);
  ASSERT_TRUE(other);
  // BEGIN IMMEDIATE takes the write lock at once, and without a COMMIT in the same call the
  // changed title stays pending on this connection while the store reads.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; UPDATE calendar_events SET title = 'Uncommitted' WHERE id = 'kept'"));
  auto seen = store_->event("u1", account_, kLocalCalendarId, "kept");
  ASSERT_TRUE(seen) << seen.error().message;
  ASSERT_TRUE(*seen);
  EXPECT_EQ((*seen)->title, "Kept");
  EXPECT_EQ(events_on_the_day(), 1u);
  ASSERT_TRUE(other->exec("COMMIT"));
  // The change never passed through store_, so the new title can only have come from the file: a
  // read after the commit must not answer from an older state.
  auto committed = store_->event("u1", account_, kLocalCalendarId, "kept");
  ASSERT_TRUE(committed && *committed);
  EXPECT_EQ((*committed)->title, "Uncommitted");
}

// Changes arriving together are written together; each still stands or falls
// on its own: of many moves of one row from the same version exactly one is
// written, and a change to a calendar that isn't the user's takes nothing
// else with it.
// Each user's generation moves with every write to their calendar and with
// nothing anyone else writes; a write that wrote nothing leaves it standing.
TEST_F(CalendarReadersTest, AUsersGenerationMovesWithTheirWritesOnly) {
  ASSERT_TRUE(
      *store_->create_user(UserRecord{"u2", "u2@example.com", "$argon2id$stub", "{}", 100, std::nullopt, 100, 100}));
  auto theirs = store_->ensure_local_account("u2", "u2@example.com");
  ASSERT_TRUE(theirs);
  // Without expect the put is unconditional. A pair such as {"a", 1} makes it depend on row a
  // still being at version 1.
  const auto put = [](calendar::EventRecord e, std::vector<std::pair<std::string, std::int64_t>> expect = {}) {
    EventWrite write;
    write.expect = std::move(expect);
    write.put.push_back(std::move(e));
    return write;
  };
  auto renamed = single("a", "Renamed");
  renamed.version = 2;
  EventWrite removal;
  removal.remove.push_back("a");
  // moves says whether the acting user's generation must grow or stand still. The other user's
  // must stand still in either case, so it needs no field.
  struct Step {
    const char *name;
    std::string user, account;
    std::function<bool()> run;
    bool moves;
  };
  // The order matters, as each step builds on the rows left by those before: "written" stores a at
  // version 1, "changed" takes it to 2, the stale change then finds 2 where it expects 1, and
  // "removed" needs a to be there.
  const std::vector<Step> steps{
      {"added", "u1", account_,
       [&] { return bool(store_->add_events("u1", account_, kLocalCalendarId, {single("b", "B")})); }, true},
      {"written", "u1", account_,
       [&] { return bool(store_->write_events("u1", account_, kLocalCalendarId, put(single("a", "A")))); }, true},
      {"changed", "u1", account_,
       [&] {
         return bool(store_->write_events("u1", account_, kLocalCalendarId, put(renamed, {{"a", 1}})));
       },
       true},
      {"a stale change refused", "u1", account_,
       [&] {
         // Success here means a Conflict, not an error: the refusal is an ordinary answer, and
         // only then does the unchanged generation say anything.
         auto outcome = store_->write_events("u1", account_, kLocalCalendarId, put(single("a", "Late"), {{"a", 1}}));
         return outcome && *outcome == WriteOutcome::Conflict;
       },
       false},
      {"removed", "u1", account_, [&] { return bool(store_->write_events("u1", account_, kLocalCalendarId, removal)); },
       true},
      {"the other user's write", "u2", theirs->id,
       [&] { return bool(store_->write_events("u2", theirs->id, kLocalCalendarId, put(single("c", "C")))); }, true},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.name);
    const std::string other = step.user == "u1" ? "u2" : "u1";
    // Both users are read before and after every step, so a counter shared between them would fail
    // on the first step that writes.
    auto writer_before = store_->user_generation(step.user);
    auto other_before = store_->user_generation(other);
    ASSERT_TRUE(writer_before && other_before);
    ASSERT_TRUE(step.run());
    auto writer_after = store_->user_generation(step.user);
    auto other_after = store_->user_generation(other);
    ASSERT_TRUE(writer_after && other_after);
    if (step.moves) {
      EXPECT_GT(*writer_after, *writer_before);
    } else {
      EXPECT_EQ(*writer_after, *writer_before);
    }
    EXPECT_EQ(*other_after, *other_before);
  }
}

// Of 16 threads, those with t % 4 == 3 (3, 7, 11 and 15) write to a calendar that isn't the
// user's, and the other 12 all move the same row from version 1 to 2. One of the 12 can win, which
// leaves 11 conflicts and 4 answers of NoCalendar.
TEST_F(CalendarReadersTest, ChangesWrittenTogetherEachStandOrFallAlone) {
  EventWrite first;
  first.put.push_back(single("shared", "Original"));
  ASSERT_TRUE(store_->write_events("u1", account_, kLocalCalendarId, first));

  constexpr int kThreads = 16;
  // Sized up front and never resized, so each thread can fill its own slot without a lock. An
  // empty optional would mean that a thread never answered.
  std::vector<std::optional<Result<WriteOutcome>>> outcomes(kThreads);
  std::vector<std::thread> threads;
  // A starting gate: each thread counts down once its write is prepared and spins until the count
  // reaches 0, so that the writes set off as close together as possible.
  std::atomic<int> waiting{kThreads};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      EventWrite write;
      if (t % 4 == 3) {
        // Someone else's calendar, and a row of its own it must not leave behind.
        write.put.push_back(single("stray" + std::to_string(t), "Stray"));
        --waiting;
        while (waiting > 0) std::this_thread::yield();
        outcomes[t] = store_->write_events("u1", account_, "not-mine", write);
        return;
      }
      auto moved = single("shared", "Moved by " + std::to_string(t));
      moved.version = 2;
      write.expect.emplace_back("shared", 1);
      write.put.push_back(moved);
      // A second row in the same write shows that a refused change leaves nothing behind: a
      // loser's own row must be missing along with its move.
      write.put.push_back(single("own" + std::to_string(t), "Own"));
      --waiting;
      while (waiting > 0) std::this_thread::yield();
      outcomes[t] = store_->write_events("u1", account_, kLocalCalendarId, write);
    });
  }
  for (auto &thread : threads) thread.join();

  int written = 0, conflicts = 0, no_calendar = 0;
  std::string winner;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(outcomes[t] && *outcomes[t]) << t;
    switch (**outcomes[t]) {
    case WriteOutcome::Written:
      ++written;
      // Set once if the test holds, as only one thread may be answered Written; the stored title
      // is compared with it below.
      winner = "Moved by " + std::to_string(t);
      break;
    case WriteOutcome::Conflict: ++conflicts; break;
    case WriteOutcome::NoCalendar: ++no_calendar; break;
    }
  }
  EXPECT_EQ(written, 1);
  EXPECT_EQ(conflicts, 11);
  EXPECT_EQ(no_calendar, 4);
  auto shared = store_->event("u1", account_, kLocalCalendarId, "shared");
  ASSERT_TRUE(shared && *shared);
  EXPECT_EQ((*shared)->title, winner);
  EXPECT_EQ((*shared)->version, 2);
  // The winner's own row and nothing of the refused changes.
  EXPECT_EQ(events_on_the_day(), 2u);
}

// What a feed is handed for its range: every series and override whatever
// their start, the single events whose stored times touch the bounds, in the
// order of start and then id, one kind mixed with the other.
TEST_F(CalendarReadersTest, NearbyEventsAreSeriesOverridesAndSinglesTouchingTheBoundsInStartOrder) {
  // A filled recurrence_id makes the row an override, a filled rrule a series, and with both empty
  // it is a single event. expected says whether the range asked for below must include it.
  struct Row {
    std::string id, start, end, rrule, recurrence_id;
    bool expected;
  };
  // The range runs from 2026-09-27 to 2026-11-10. An end equal to the first bound still counts,
  // while a start at midnight on the second is already outside. The series and the override lie
  // wholly outside by their own times and are expected all the same.
  const std::vector<Row> rows = {
      {"ended-before", "2026-09-01T09:00:00", "2026-09-26T10:00:00", "", "", false},
      {"ends-at-first-day", "2026-09-20T09:00:00", "2026-09-27", "", "", true},
      {"long-from-last-year", "2025-01-01T09:00:00", "2026-10-01T10:00:00", "", "", true},
      {"b-same-start", "2026-10-14T09:00:00", "2026-10-14T10:00:00", "", "", true},
      {"a-same-start", "2026-10-14T09:00:00", "2026-10-14T09:30:00", "", "", true},
      {"starts-at-end-day", "2026-11-10T00:00:00", "2026-11-10T01:00:00", "", "", false},
      {"after", "2027-01-01T09:00:00", "2027-01-01T10:00:00", "", "", false},
      {"series-from-2016", "2016-10-14T09:00:00", "2016-10-14T10:00:00", "FREQ=YEARLY", "", true},
      {"series-later", "2026-12-01T09:00:00", "2026-12-01T10:00:00", "FREQ=DAILY;COUNT=2", "", true},
      {"override-old", "2016-10-15T09:00:00", "2016-10-15T10:00:00", "", "2016-10-14T09:00:00", true},
  };
  EventWrite write;
  for (const auto &r : rows) {
    auto e = single(r.id, r.id);
    // The override shares the uid of the series it belongs to and names that series' start,
    // 2016-10-14T09:00:00, as its recurrence_id. The other rows are unrelated and keep uids of
    // their own.
    e.uid = r.recurrence_id.empty() ? r.id : "series-from-2016";
    e.start = r.start;
    e.end = r.end;
    e.rrule = r.rrule;
    e.recurrence_id = r.recurrence_id;
    write.put.push_back(e);
  }
  ASSERT_TRUE(store_->write_events("u1", account_, kLocalCalendarId, write));

  auto found = store_->events_near("u1", account_, kLocalCalendarId, "2026-09-27", "2026-11-10");
  ASSERT_TRUE(found) << found.error().message;
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto &r : rows) {
    if (r.expected) expected.emplace_back(r.start, r.id);
  }
  // Pairs sort by start and then by id, and ISO times of one format sort as text in order of time.
  // The rows are listed out of order on purpose of the check: b-same-start stands before
  // a-same-start, so insertion order would not pass.
  std::ranges::sort(expected);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto &e : *found) got.emplace_back(e.start, e.id);
  EXPECT_EQ(got, expected);
}

// An import longer than one batch: every event is added once, the answer's
// ids in the order given across the batches' edges, and the same list again
// is recognised as held, every batch of it.
TEST_F(CalendarReadersTest, AnImportOverManyBatchesAddsEachEventOnceInOrder) {
  std::vector<calendar::EventRecord> events;
  for (int i = 0; i < 4'500; ++i) {
    // The empty id leaves it to add_events to make one; the uid set next is what tells the events
    // apart.
    auto e = single("", "Imported " + std::to_string(i));
    e.uid = "import-" + std::to_string(i);
    events.push_back(std::move(e));
  }
  auto added = store_->add_events("u1", account_, kLocalCalendarId, events);
  ASSERT_TRUE(added) << added.error().message;
  ASSERT_EQ(added->size(), events.size());
  std::set<std::string> distinct;
  for (const auto &id : *added) {
    // add_events answers an empty id for an event that it didn't insert, so a first import must
    // have none.
    EXPECT_FALSE(id.empty());
    distinct.insert(id);
  }
  EXPECT_EQ(distinct.size(), events.size());
  // The first and last positions and a neighbouring pair inside the list: the id at position i
  // must lead to the event given at position i.
  for (std::size_t i : {std::size_t{0}, std::size_t{499}, std::size_t{500}, std::size_t{4'499}}) {
    auto stored = store_->event("u1", account_, kLocalCalendarId, (*added)[i]);
    ASSERT_TRUE(stored && *stored) << i;
    EXPECT_EQ((*stored)->uid, events[i].uid);
  }
  EXPECT_EQ(*store_->event_count("u1"), events.size());

  auto again = store_->add_events("u1", account_, kLocalCalendarId, events);
  ASSERT_TRUE(again) << again.error().message;
  // The events still carry no id, so each is offered under a fresh UUID; they are recognised by
  // what else is in the row. The answer keeps its full length, with 4,500 empty strings, and the
  // count stays as it was.
  EXPECT_EQ(std::ranges::count(*again, std::string()), static_cast<long>(events.size()));
  EXPECT_EQ(*store_->event_count("u1"), events.size());
}

// The mappings of the data file in this process: each reader maps it on its
// own (a closed connection's descriptor may be kept for reuse, its mapping isn't).
std::size_t mappings_of(const std::filesystem::path &file) {
  // The kernel lists resolved paths, so links in the temporary path are followed first. Each line
  // is compared at its end, which leaves out the log's companion files, as their names go on after
  // the database's.
  const auto target = std::filesystem::canonical(file).string();
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= target.size() && line.compare(line.size() - target.size(), target.size(), target) == 0) ++count;
  }
  return count;
}

TEST_F(CalendarReadersTest, AQuietStoreClosesTheReadersABurstOpenedAndReadsOnAfterwards) {
  EventWrite write;
  write.put.push_back(single("kept", "Kept"));
  ASSERT_TRUE(store_->write_events("u1", account_, kLocalCalendarId, write));
  const auto file = temp_.path() / kDatabaseFileName;
  // Pages still in the log are read from it; those in the file, through a mapping.
  {
    // The block closes this connection before any mapping is counted, so that it can't add one of
    // its own.
    auto other = sqlite::Database::open(file, sqlite::Database::Mode::ReadWrite);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  std::atomic<int> wrong{0};
  // 16 threads with 50 reads each, all at once, give the store reason to open more readers than it
  // keeps when idle.
  auto burst = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          if (events_on_the_day() != 1) ++wrong;
        }
      });
    }
    for (auto &thread : threads) thread.join();
  };
  burst();
  store_->release_idle_memory();
  EXPECT_LE(mappings_of(file), SqliteStore::kIdleReaders);
  // Reading on after the release must work as before; wrong collects bad counts from both bursts.
  burst();
  write.put.front().title = "Changed";
  write.put.front().version = 2;
  ASSERT_TRUE(store_->write_events("u1", account_, kLocalCalendarId, write));
  // Released again right after a write, so the last lookup shows that the readers that remain, or
  // new ones, see the changed title.
  store_->release_idle_memory();
  auto seen = store_->event("u1", account_, kLocalCalendarId, "kept");
  ASSERT_TRUE(seen && *seen);
  EXPECT_EQ((*seen)->title, "Changed");
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(mappings_of(file), SqliteStore::kIdleReaders);
}

} // namespace
} // namespace plumdial::storage
