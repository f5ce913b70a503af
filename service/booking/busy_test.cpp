// Busy time as the store holds it: what blocks a booking and what doesn't,
// read from a real store.
#include <gtest/gtest.h>

#include "booking/busy.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::booking {
namespace {

using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so the text must be a valid instant; flooring brings
// it to whole seconds.
calendar::Instant at(const char *text) { return date::floor<std::chrono::seconds>(*parse_instant(text)); }

// Start and end are wall times without an offset, read in the Berlin zone set here. The uid
// follows the id, so each event stands alone until a test gives two the same uid.
calendar::EventRecord timed(const char *id, const char *start, const char *end) {
  calendar::EventRecord e;
  e.id = id;
  e.uid = std::string(id) + "@busy.test";
  e.calendar_id = std::string(storage::kLocalCalendarId);
  e.title = "Private title";
  e.start = start;
  e.end = end;
  e.zone = "Europe/Berlin";
  return e;
}

TEST(BusyRanges, OpaqueEventsAndSeriesBlockFreeAndCancelledOnesDoNot) {
  testing::TempDir temp;
  auto store = storage::SqliteStore::open(temp.path() / storage::kDatabaseFileName);
  ASSERT_TRUE(store);
  ASSERT_TRUE(*(*store)->create_user(
      storage::UserRecord{"ann", "ann@example.com", "$argon2id$stub", "{}", 100, std::nullopt, 100, 100}));
  auto account = (*store)->ensure_local_account("ann", "ann@example.com");
  ASSERT_TRUE(account);

  auto busy = timed("busy", "2026-10-14T09:00:00", "2026-10-14T10:00:00");
  auto free = timed("free", "2026-10-14T11:00:00", "2026-10-14T12:00:00");
  free.transparency = "transparent";
  auto daily = timed("daily", "2026-10-12T13:00:00", "2026-10-12T13:30:00");
  // Five daily occurrences run from 12 to 16 October; of these only the 14th and 15th fall in the
  // window asked for below, and both are overridden.
  daily.rrule = "FREQ=DAILY;COUNT=5";
  // The series' 14 October occurrence moved to 15:00; its 15 October one cancelled.
  auto moved = timed("moved", "2026-10-14T15:00:00", "2026-10-14T15:30:00");
  // The series' uid together with the occurrence's original start as recurrence_id makes this
  // replace that occurrence instead of adding an event.
  moved.uid = daily.uid;
  moved.recurrence_id = "2026-10-14T13:00:00";
  auto gone = timed("gone", "2026-10-15T13:00:00", "2026-10-15T13:30:00");
  gone.uid = daily.uid;
  gone.recurrence_id = "2026-10-15T13:00:00";
  gone.cancelled = true;
  ASSERT_TRUE((*store)->add_events("ann", account->id, storage::kLocalCalendarId, {busy, free, daily, moved, gone}));

  BookingSettings settings;
  settings.account_id = account->id;
  settings.calendar_id = std::string(storage::kLocalCalendarId);
  settings.conflict_calendars = {{settings.account_id, settings.calendar_id}};
  settings.timezone = "Europe/Berlin";
  // The window runs from 02:00 on the 14th to 02:00 on the 16th in Berlin, which leaves out the
  // occurrences of the 12th, 13th and 16th.
  auto ranges = busy_ranges(**store, **store, "ann", settings, at("2026-10-14T00:00:00Z"), at("2026-10-16T00:00:00Z"));
  ASSERT_TRUE(ranges);
  // Berlin is UTC+2 in October.
  const std::vector<Range> expected = {
      {at("2026-10-14T07:00:00Z"), at("2026-10-14T08:00:00Z")}, // busy
      {at("2026-10-14T13:00:00Z"), at("2026-10-14T13:30:00Z")}, // the moved occurrence, not 13:00 Berlin
  };
  EXPECT_EQ(*ranges, expected);

  // Another user's calendars answer nothing for ann's settings.
  auto theirs = busy_ranges(**store, **store, "bo", settings, at("2026-10-14T00:00:00Z"), at("2026-10-16T00:00:00Z"));
  ASSERT_TRUE(theirs);
  // The user bo was never created, yet the call succeeds with no ranges instead of failing.
  EXPECT_TRUE(theirs->empty());
  auto owned = owns_calendars(**store, "bo", settings);
  ASSERT_TRUE(owned);
  EXPECT_FALSE(*owned);
}

} // namespace
} // namespace plumdial::booking
