// The rows a feed is built from, read again only where the store's change log
// says a row changed: after every step of a generated sequence of creates,
// moves, deletes, series split in two, changed occurrences and imports by two
// users, they are the rows a read from scratch gives, in its order, and the
// feed built from them is the same text.
#include <random>

#include <gtest/gtest.h>

#include "api/feed_rows.hpp"
#include "calendar/feed.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::api {
namespace {

using calendar::EventRecord;

std::string day_text(int offset) {
  return calendar::format_date(calendar::Days{date::year{2026} / 10 / 14} + date::days{offset});
}

// Everything read_event fills that a feed or its order can depend on.
std::string row_text(const EventRecord &e) {
  std::string out = e.id + '|' + e.uid + '|' + e.recurrence_id + '|' + e.title + '|' + e.start + '|' + e.end + '|' +
                    e.zone + '|' + e.rrule + '|' + std::to_string(e.version) + '|' + (e.cancelled ? "x" : "-");
  for (const auto &d : e.exdates) out += "|-" + d;
  for (const auto &d : e.rdates) out += "|+" + d;
  return out;
}

std::vector<std::string> rows_text(const std::vector<EventRecord> &rows) {
  std::vector<std::string> out;
  for (const auto &e : rows) out.push_back(row_text(e));
  return out;
}

class GeneratedChanges : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = storage::SqliteStore::open(temp_.path() / storage::kDatabaseFileName);
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    for (const std::string user : {"u1", "u2"}) {
      ASSERT_TRUE(*store_->create_user(
          storage::UserRecord{user, user + "@example.com", "$argon2id$stub", "{}", 100, std::nullopt, 100, 100}));
      ASSERT_TRUE(store_->ensure_local_account(user, user + "@example.com"));
    }
  }
  static std::string account(const std::string &user) { return "local:" + user; }

  void put(const std::string &user, std::vector<EventRecord> rows, std::vector<std::string> remove = {}) {
    calendar::EventWrite write;
    write.put = std::move(rows);
    write.remove = std::move(remove);
    auto written = store_->write_events(user, account(user), storage::kLocalCalendarId, write);
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_EQ(*written, storage::WriteOutcome::Written);
  }
  std::vector<EventRecord> all_rows(const std::string &user) {
    auto rows = store_->events_near(user, account(user), storage::kLocalCalendarId, "0000-01-01", "9999-12-31");
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<EventRecord>{};
  }
  std::string feed_of(const std::string &user, std::vector<EventRecord> rows, calendar::FeedRange range) {
    calendar::FeedInput input{.user_email = user + "@example.com",
                              .accounts = {{account(user), user + "@example.com"}},
                              .calendars = {},
                              .errors = {},
                              .range = range,
                              .floating = date::locate_zone("Europe/Berlin")};
    calendar::CalendarRecord record{std::string(storage::kLocalCalendarId), account(user), "Calendar", "owner", 10, {}};
    input.calendars.push_back({record, std::move(rows)});
    return calendar::build_feed_text(input);
  }

  plumdial::testing::TempDir temp_;
  std::unique_ptr<storage::SqliteStore> store_;
};

TEST_F(GeneratedChanges, RowsReadAgainOnlyWhereChangedAreTheRowsReadFromScratch) {
  std::mt19937 random(20270103);
  const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  FeedRows kept(8, 100'000);
  int made = 0;
  std::size_t incremental_reads = 0;
  for (int step = 0; step < 400; ++step) {
    const std::string user = pick(0, 3) == 0 ? "u2" : "u1";
    auto rows = all_rows(user);
    const auto any_row = [&]() -> const EventRecord * {
      return rows.empty() ? nullptr : &rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
    };
    const auto fresh = [&](bool series) {
      EventRecord e;
      e.id = "e" + std::to_string(++made);
      e.uid = e.id + "@test";
      e.title = "Event " + std::to_string(made);
      const int hour = pick(6, 20);
      e.start = day_text(pick(-70, 70)) + "T" + (hour < 10 ? "0" : "") + std::to_string(hour) + ":00:00";
      e.end = e.start.substr(0, 11) + (hour < 9 ? "0" : "") + std::to_string(hour + 1) + ":00:00";
      e.zone = "Europe/Berlin";
      e.version = 1;
      if (series) e.rrule = pick(0, 1) ? "FREQ=WEEKLY;COUNT=" + std::to_string(pick(2, 12)) : "FREQ=DAILY";
      return e;
    };
    const int kind = pick(0, 9);
    if (kind <= 1) {
      put(user, {fresh(kind == 1)});
    } else if (kind <= 3) { // a move or a new title, maybe out of the range or into it
      if (auto *e = any_row()) {
        auto changed = *e;
        ++changed.version;
        changed.title += "'";
        if (pick(0, 1)) changed.start = changed.end = day_text(pick(-70, 70)) + e->start.substr(10);
        put(user, {changed});
      }
    } else if (kind == 4) { // a series or event gone, with its changed occurrences
      if (auto *e = any_row()) {
        std::vector<std::string> gone;
        for (const auto &r : rows) {
          if (r.uid == e->uid) gone.push_back(r.id);
        }
        put(user, {}, gone);
      }
    } else if (kind == 5) { // this and following: the old series cut short, the rest a new one
      auto *e = any_row();
      if (e && !e->rrule.empty() && e->recurrence_id.empty()) {
        auto cut = *e;
        ++cut.version;
        cut.rrule = "FREQ=DAILY;UNTIL=" + day_text(pick(-20, 20)).erase(7, 1).erase(4, 1) + "T000000Z";
        auto rest = fresh(true);
        put(user, {cut, rest});
      }
    } else if (kind == 6) { // one occurrence changed
      auto *e = any_row();
      if (e && !e->rrule.empty() && e->recurrence_id.empty()) {
        auto one = fresh(false);
        one.uid = e->uid;
        one.recurrence_id = e->start;
        for (const auto &r : rows) {
          if (r.uid == one.uid && r.recurrence_id == one.recurrence_id) one.id = r.id; // changed again
        }
        one.cancelled = pick(0, 3) == 0;
        put(user, {one});
      }
    } else if (kind == 7) { // an import: past the most rows read one by one now and then
      std::vector<EventRecord> imported;
      const int count = pick(0, 3) == 0 ? static_cast<int>(FeedRows::kMostChangedRows) + 20 : pick(1, 5);
      for (int i = 0; i < count; ++i) imported.push_back(fresh(pick(0, 4) == 0));
      auto added = store_->add_events(user, account(user), storage::kLocalCalendarId, imported);
      ASSERT_TRUE(added) << added.error().message;
    }
    // Both users' feeds, now for one month, now for another.
    for (const std::string reader : {"u1", "u2"}) {
      const auto range =
          calendar::feed_range(calendar::Days{date::year{2026} / 10 / 14} + date::days{pick(0, 5) == 0 ? 31 : 0});
      const auto first = calendar::format_date(range.from - date::days{1});
      const auto end = calendar::format_date(range.to + date::days{1});
      auto scratch = store_->events_near(reader, account(reader), storage::kLocalCalendarId, first, end);
      ASSERT_TRUE(scratch) << scratch.error().message;
      auto read = kept.read(*store_, reader, account(reader), storage::kLocalCalendarId, first, end);
      ASSERT_TRUE(read) << read.error().message;
      ASSERT_GE(read->through, 0);
      ASSERT_EQ(rows_text(read->events), rows_text(*scratch)) << "step " << step << " for " << reader;
      ASSERT_EQ(feed_of(reader, read->events, range), feed_of(reader, *scratch, range)) << "step " << step;
      kept.keep(reader, account(reader), storage::kLocalCalendarId, first, end, std::move(*read));
      ++incremental_reads;
    }
  }
  EXPECT_EQ(incremental_reads, 800u);
}

// The log reaches every writer: a row written by a second connection to the
// same file (the command-line import runs in a process of its own) is read again.
TEST_F(GeneratedChanges, AChangeByAnotherConnectionIsReadAgain) {
  FeedRows kept(8, 1000);
  const auto range = calendar::feed_range(calendar::Days{date::year{2026} / 10 / 14});
  const auto first = calendar::format_date(range.from), end = calendar::format_date(range.to);
  auto read = kept.read(*store_, "u1", account("u1"), storage::kLocalCalendarId, first, end);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->events.empty());
  kept.keep("u1", account("u1"), storage::kLocalCalendarId, first, end, std::move(*read));

  auto other = storage::SqliteStore::open(temp_.path() / storage::kDatabaseFileName);
  ASSERT_TRUE(other) << other.error().message;
  EventRecord e;
  e.id = e.uid = "elsewhere";
  e.title = "Written elsewhere";
  e.start = "2026-10-14T09:00:00";
  e.end = "2026-10-14T10:00:00";
  e.zone = "Europe/Berlin";
  ASSERT_TRUE((*other)->add_events("u1", account("u1"), storage::kLocalCalendarId, {e}));

  read = kept.read(*store_, "u1", account("u1"), storage::kLocalCalendarId, first, end);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->events.size(), 1u);
  EXPECT_EQ(read->events[0].title, "Written elsewhere");
}

} // namespace
} // namespace plumdial::api
