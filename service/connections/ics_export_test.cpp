/*
 * Checks the export by round trip: rows go through write_ics, its text goes through
 * calendar::read_ics, and the records that come out are compared with those that went in. The
 * first test runs one-row cases and, before importing, checks the line ends and line lengths of
 * the raw text. The second writes three rows of one series in a single call and expects two back,
 * the third having become a date on the master.
 */
#include "connections/ics_export.hpp"

#include <gtest/gtest.h>

#include "calendar/ics_import.hpp"

namespace plumdial::connections {
namespace {

using calendar::EventRecord;

// The wall times carry no offset; which instant they mean depends on the zone. Fields not set here
// keep EventRecord's defaults, and a case adds what it needs afterwards.
EventRecord timed(std::string uid, std::string title, std::string start, std::string end, std::string zone) {
  EventRecord e;
  e.uid = std::move(uid);
  e.title = std::move(title);
  e.start = std::move(start);
  e.end = std::move(end);
  e.zone = std::move(zone);
  return e;
}

// What the mirror writes to a server must read back as the same event:
// each row written, then imported the way a sync reads the server's copy.
TEST(IcsExport, EventsReadBackAsTheyWereWritten) {
  // The title mixes characters that iCalendar text must escape (semicolon, comma, backslash) with
  // characters of several octets. Folding counts octets, not characters: each check mark takes
  // three in UTF-8.
  EventRecord awkward = timed("single@test",
                              "Plan; review, and \\ decide — über-long title that needs folding because it "
                              "runs well past seventy-five octets ✓✓✓",
                              "2026-10-14T09:00:00", "2026-10-14T10:30:00", "Europe/Berlin");
  awkward.description = "Line one\nLine two, with a comma; and a semicolon";
  awkward.location = "Room 4, Floor 2";
  awkward.reminder_minutes = std::optional<int>(15);
  awkward.attendees = {{"bo@example.com", "Bo", "accepted", true, false},
                       {"cy@example.com", "", "tentative", false, true}};

  EventRecord all_day;
  all_day.uid = "day@test";
  all_day.title = "Holiday";
  all_day.all_day = true;
  all_day.start = "2026-10-14";
  // The end date is exclusive: the 14th to the 16th covers the 14th and the 15th, the two days in
  // the case's name.
  all_day.end = "2026-10-16";

  EventRecord utc = timed("utc@test", "Call", "2026-10-14T07:00:00", "2026-10-14T07:30:00", "UTC");
  EventRecord floating = timed("float@test", "Gym", "2026-10-14T18:00:00", "2026-10-14T19:00:00", "");

  struct Case {
    const char *name;
    std::vector<EventRecord> rows;
  };
  const std::vector<Case> cases{{"escaped and folded text, guests, alarm", {awkward}},
                                {"all-day over two days", {all_day}},
                                {"UTC", {utc}},
                                {"floating", {floating}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = write_ics(c.rows);
    // Here at is the start of a line and next its CR LF, so next + 2 starts the following line.
    // The last line needs its CR LF too: without one, find gives npos and the assertion stops the
    // test before next is used.
    for (std::size_t at = 0, next; at < text.size(); at = next + 2) {
      next = text.find("\r\n", at);
      ASSERT_NE(next, std::string::npos);
      EXPECT_LE(next - at, 75u) << text.substr(at, next - at);
    }
    auto read = calendar::read_ics(text);
    // The streamed front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(read.skipped.empty()) << read.skipped.front();
    ASSERT_EQ(read.events.size(), 1u) << text;
    const auto &want = c.rows[0];
    const auto &got = read.events[0];
    EXPECT_EQ(got.uid, want.uid);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.description, want.description);
    EXPECT_EQ(got.location, want.location);
    EXPECT_EQ(got.all_day, want.all_day);
    EXPECT_EQ(got.start, want.start);
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.zone, want.zone);
    EXPECT_EQ(got.reminder_minutes, want.reminder_minutes);
    ASSERT_EQ(got.attendees.size(), want.attendees.size());
    for (std::size_t i = 0; i < want.attendees.size(); ++i) {
      EXPECT_EQ(got.attendees[i].email, want.attendees[i].email);
      EXPECT_EQ(got.attendees[i].response_status, want.attendees[i].response_status);
      EXPECT_EQ(got.attendees[i].organizer, want.attendees[i].organizer);
      EXPECT_EQ(got.attendees[i].optional, want.attendees[i].optional);
    }
  }
}

// A series in one resource: the rule and its dates, an override that moves
// one occurrence, and one that cancels another (written as an EXDATE).
TEST(IcsExport, SeriesKeepsRuleDatesAndOverridesInOneResource) {
  // The rule alone gives 5, 12, 19 and 26 October and 2 and 9 November. The dates below drop the
  // 19th, add the 8th, move the 12th and cancel the 26th. Berlin leaves summer time on the 25th,
  // so the last of these also needs wall times to stay at 09:30 across the change.
  EventRecord master = timed("weekly@test", "Standup", "2026-10-05T09:30:00", "2026-10-05T10:00:00", "Europe/Berlin");
  master.rrule = "FREQ=WEEKLY;COUNT=6";
  master.exdates = {"2026-10-19T09:30:00"};
  master.rdates = {"2026-10-08T09:30:00"};
  EventRecord moved =
      timed("weekly@test", "Standup (moved)", "2026-10-13T11:00:00", "2026-10-13T11:30:00", "Europe/Berlin");
  // Names the occurrence by the start the rule gave it, not by its new start on the 13th.
  moved.recurrence_id = "2026-10-12T09:30:00";
  EventRecord cancelled = moved;
  cancelled.recurrence_id = "2026-10-26T09:30:00";
  cancelled.cancelled = true;

  auto read = calendar::read_ics(write_ics({master, moved, cancelled}));
  ASSERT_EQ(read.events.size(), 2u);
  const auto &m = read.events[0];
  EXPECT_EQ(m.rrule, "FREQ=WEEKLY;COUNT=6");
  // The order counts: the master's own date first, then the one from the cancelled override. That
  // override still carries the moved row's start, so the expected 26th can come only from its
  // recurrence_id.
  EXPECT_EQ(m.exdates, (std::vector<std::string>{"2026-10-19T09:30:00", "2026-10-26T09:30:00"}));
  EXPECT_EQ(m.rdates, master.rdates);
  const auto &o = read.events[1];
  EXPECT_EQ(o.uid, "weekly@test");
  EXPECT_EQ(o.recurrence_id, "2026-10-12T09:30:00");
  EXPECT_EQ(o.start, "2026-10-13T11:00:00");
  EXPECT_EQ(o.title, "Standup (moved)");
}

} // namespace
} // namespace plumdial::connections
