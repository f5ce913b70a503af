/*
 * Checks the translation between Google's event JSON and the service's rows with literal data, so
 * no server is involved. Reading comes first, from single timestamps up to a series with moved and
 * cancelled occurrences, which then also goes through the iCalendar writer and reader. The later
 * tests go from rows to request bodies and occurrence ids, and feed the bodies back in to see that
 * the rows survive. Expected times depend on zone data, such as Berlin being two hours ahead of
 * UTC in mid-October.
 */
#include "connections/google_events.hpp"

#include <gtest/gtest.h>

#include "calendar/ics_import.hpp"
#include "connections/ics_export.hpp"

namespace plumdial::connections::google {
namespace {

using nlohmann::json;

// The first four texts are one instant written in different ways: 09:00 at +02:00 and 02:30 at
// -04:30 are both 07:00 UTC. The others must be refused: no offset, a bare date, a one-digit
// offset hour, a point with no digits after it, and a thirteenth month.
TEST(GoogleEvents, ReadsRfc3339AsGoogleWritesIt) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> unix_seconds;
  };
  const Case cases[] = {
      {"2026-10-14T09:00:00+02:00", 1791961200},  {"2026-10-14T07:00:00Z", 1791961200},
      {"2026-10-14T07:00:00.000Z", 1791961200},   {"2026-10-14T02:30:00-04:30", 1791961200},
      {"2026-10-14T07:00:00", std::nullopt},      {"2026-10-14", std::nullopt},
      {"2026-10-14T07:00:00+2:00", std::nullopt}, {"2026-10-14T07:00:00.Z", std::nullopt},
      {"2026-13-14T07:00:00Z", std::nullopt},
  };
  for (const auto &c : cases) {
    auto read = parse_rfc3339(c.text);
    // Ends the test on a mismatch, so the dereferences below run only when both values are there.
    ASSERT_EQ(read.has_value(), c.unix_seconds.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(read->time_since_epoch().count(), *c.unix_seconds) << c.text;
    }
  }
}

// One Google event (and its changed occurrences) → the rows the mirror keeps.
TEST(GoogleEvents, EventsBecomeRowsInTheirOwnZone) {
  struct Case {
    std::string name;
    json master;
    std::vector<json> exceptions;
    // Of the master row:
    bool all_day;
    // Wall-clock times in the row's zone, without an offset. The zone is empty for all-day events,
    // and rrule lacks the RRULE: prefix of Google's line.
    std::string start, end, zone, rrule;
    // Compared in order: dates from the master's own EXDATE lines come first, then those of
    // cancelled occurrences.
    std::vector<std::string> exdates;
    // Of the override rows: recurrence id → start.
    std::vector<std::pair<std::string, std::string>> overrides;
  };
  // The expected times follow from the zones. 09:00+02:00 is 07:00 UTC and so 03:00 in New York;
  // an end at 12:00+01:00 in London is 11:00 UTC, or 13:00 in the start's Berlin. The cancelled
  // occurrence given as 07:00Z becomes the exdate 09:00, Berlin time. In the all-day series one
  // EXDATE line with two dates gives two entries, and the cancelled 9 October a third.
  const std::vector<Case> cases = {
      {"all-day, two days",
       {{"id", "a1"}, {"summary", "Holiday"}, {"start", {{"date", "2026-10-14"}}}, {"end", {{"date", "2026-10-16"}}}},
       {},
       true,
       "2026-10-14",
       "2026-10-16",
       "",
       "",
       {},
       {}},
      {"timed with its zone",
       {{"id", "t1"},
        {"start", {{"dateTime", "2026-10-14T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
        {"end", {{"dateTime", "2026-10-14T10:30:00+02:00"}, {"timeZone", "Europe/Berlin"}}}},
       {},
       false,
       "2026-10-14T09:00:00",
       "2026-10-14T10:30:00",
       "Europe/Berlin",
       "",
       {},
       {}},
      {"offset of another zone than the event's",
       {{"id", "t2"},
        {"start", {{"dateTime", "2026-10-14T09:00:00+02:00"}, {"timeZone", "America/New_York"}}},
        {"end", {{"dateTime", "2026-10-14T10:00:00+02:00"}, {"timeZone", "America/New_York"}}}},
       {},
       false,
       "2026-10-14T03:00:00",
       "2026-10-14T04:00:00",
       "America/New_York",
       "",
       {},
       {}},
      {"no zone at all is UTC",
       {{"id", "t3"},
        {"start", {{"dateTime", "2026-10-14T07:00:00Z"}}},
        {"end", {{"dateTime", "2026-10-14T08:00:00Z"}}}},
       {},
       false,
       "2026-10-14T07:00:00",
       "2026-10-14T08:00:00",
       "UTC",
       "",
       {},
       {}},
      {"end in another zone is read in the start's",
       {{"id", "t4"},
        {"start", {{"dateTime", "2026-10-14T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
        {"end", {{"dateTime", "2026-10-14T12:00:00+01:00"}, {"timeZone", "Europe/London"}}}},
       {},
       false,
       "2026-10-14T09:00:00",
       "2026-10-14T13:00:00",
       "Europe/Berlin",
       "",
       {},
       {}},
      {"series with a moved and a cancelled occurrence",
       {{"id", "s1"},
        {"iCalUID", "s1@google.com"},
        {"start", {{"dateTime", "2026-10-07T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
        {"end", {{"dateTime", "2026-10-07T09:30:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
        {"recurrence", {"RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE;TZID=Europe/Berlin:20261028T090000"}}},
       {{{"id", "s1_20261014T070000Z"},
         {"recurringEventId", "s1"},
         {"originalStartTime", {{"dateTime", "2026-10-14T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
         {"start", {{"dateTime", "2026-10-14T11:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
         {"end", {{"dateTime", "2026-10-14T11:30:00+02:00"}, {"timeZone", "Europe/Berlin"}}}},
        {{"id", "s1_20261021T070000Z"},
         {"recurringEventId", "s1"},
         {"status", "cancelled"},
         {"originalStartTime", {{"dateTime", "2026-10-21T07:00:00Z"}}}}},
       false,
       "2026-10-07T09:00:00",
       "2026-10-07T09:30:00",
       "Europe/Berlin",
       "FREQ=WEEKLY;COUNT=6",
       {"2026-10-28T09:00:00", "2026-10-21T09:00:00"},
       {{"2026-10-14T09:00:00", "2026-10-14T11:00:00"}}},
      {"UTC exdates of a zoned series, and an all-day series",
       {{"id", "s2"},
        {"start", {{"date", "2026-10-05"}}},
        {"end", {{"date", "2026-10-06"}}},
        {"recurrence", {"RRULE:FREQ=DAILY;COUNT=5", "EXDATE;VALUE=DATE:20261006,20261008"}}},
       {{{"id", "s2_20261009"},
         {"recurringEventId", "s2"},
         {"status", "cancelled"},
         {"originalStartTime", {{"date", "2026-10-09"}}}}},
       true,
       "2026-10-05",
       "2026-10-06",
       "",
       "FREQ=DAILY;COUNT=5",
       {"2026-10-06", "2026-10-08", "2026-10-09"},
       {}},
      {"a series' UTC exdate lands on its wall clock",
       {{"id", "s3"},
        {"start", {{"dateTime", "2026-10-05T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
        {"end", {{"dateTime", "2026-10-05T10:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
        {"recurrence", {"RRULE:FREQ=DAILY;COUNT=3", "EXDATE:20261006T070000Z"}}},
       {},
       false,
       "2026-10-05T09:00:00",
       "2026-10-05T10:00:00",
       "Europe/Berlin",
       "FREQ=DAILY;COUNT=3",
       {"2026-10-06T09:00:00"},
       {}},
  };
  for (const auto &c : cases) {
    auto rows = rows_from_google(c.master, c.exceptions);
    // Cancelled occurrences become exdates and add no row: the s1 series has two exceptions but
    // gives two rows, the master and the moved one. Stopping here on a mismatch also protects the
    // indexing below.
    ASSERT_EQ(rows.size(), 1 + c.overrides.size()) << c.name;
    const auto &m = rows[0];
    EXPECT_EQ(m.all_day, c.all_day) << c.name;
    EXPECT_EQ(m.start, c.start) << c.name;
    EXPECT_EQ(m.end, c.end) << c.name;
    EXPECT_EQ(m.zone, c.zone) << c.name;
    EXPECT_EQ(m.rrule, c.rrule) << c.name;
    EXPECT_EQ(m.exdates, c.exdates) << c.name;
    EXPECT_TRUE(m.recurrence_id.empty()) << c.name;
    // Row 0 is the master, so override i is at 1 + i. Its recurrence id holds the original start,
    // 09:00 for the occurrence moved to 11:00.
    for (std::size_t i = 0; i < c.overrides.size(); ++i) {
      EXPECT_EQ(rows[1 + i].recurrence_id, c.overrides[i].first) << c.name;
      EXPECT_EQ(rows[1 + i].start, c.overrides[i].second) << c.name;
      // The moved item has no iCalUID of its own in the data, so it must take the master's; the
      // shared uid ties the rows together.
      EXPECT_EQ(rows[1 + i].uid, m.uid) << c.name;
    }
  }
}

// Three ways to have no event: a cancelled master, a start that isn't a timestamp, and JSON that
// isn't an object. Each must give an empty result rather than throw.
TEST(GoogleEvents, ACancelledMasterOrOneWithoutStartGivesNoRows) {
  EXPECT_TRUE(rows_from_google({{"id", "x"}, {"status", "cancelled"}}, {}).empty());
  EXPECT_TRUE(rows_from_google({{"id", "x"}, {"start", {{"dateTime", "soon"}}}}, {}).empty());
  EXPECT_TRUE(rows_from_google(json::array(), {}).empty());
}

TEST(GoogleEvents, TheDetailsComeAlong) {
  auto rows = rows_from_google(
      {{"id", "d1"},
       {"iCalUID", "uid-1@example.com"},
       {"summary", "Lunch"},
       {"description", "<b>bring</b> nothing"},
       {"location", "Café"},
       {"colorId", "5"},
       {"transparency", "transparent"},
       {"visibility", "confidential"},
       {"attendees", {{{"email", "bo@example.com"}, {"responseStatus", "accepted"}, {"optional", true}}}},
       {"reminders",
        {{"useDefault", false}, {"overrides", {{{"method", "popup"}, {"minutes", 30}}, {{"minutes", 10}}}}}},
       {"start", {{"dateTime", "2026-10-14T12:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
       {"end", {{"dateTime", "2026-10-14T13:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}}},
      {});
  ASSERT_EQ(rows.size(), 1u);
  const auto &row = rows[0];
  EXPECT_EQ(row.uid, "uid-1@example.com");
  EXPECT_EQ(row.title, "Lunch");
  EXPECT_EQ(row.description, "<b>bring</b> nothing");
  EXPECT_EQ(row.location, "Café");
  EXPECT_EQ(row.color_id, "5");
  EXPECT_EQ(row.transparency, "transparent");
  EXPECT_EQ(row.visibility, "private");
  ASSERT_EQ(row.attendees.size(), 1u);
  EXPECT_EQ(row.attendees[0].email, "bo@example.com");
  EXPECT_EQ(row.attendees[0].response_status, "accepted");
  EXPECT_TRUE(row.attendees[0].optional);
  // Two optionals are nested: the outer one is empty when the default reminders apply, the inner
  // one when reminders are switched off. Both must be set before the double dereference below.
  ASSERT_TRUE(row.reminder_minutes && *row.reminder_minutes);
  // The event has reminders at 30 and 10 minutes; the row has room for one and must hold 10,
  // though that entry names no method.
  EXPECT_EQ(**row.reminder_minutes, 10);
  // The id is the uid when Google gives none.
  EXPECT_EQ(rows_from_google({{"id", "plain"}, {"start", {{"date", "2026-10-14"}}}}, {})[0].uid, "plain");
}

// The iCalendar text the mirror is fed: a cancelled occurrence is an EXDATE
// of the master, a changed one an override with its RECURRENCE-ID.
TEST(GoogleEvents, SeriesReachTheMirrorAsOneResource) {
  auto rows = rows_from_google(
      {{"id", "s1"},
       {"iCalUID", "s1@google.com"},
       {"summary", "Standup"},
       {"start", {{"dateTime", "2026-10-07T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
       {"end", {{"dateTime", "2026-10-07T09:30:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
       {"recurrence", {"RRULE:FREQ=WEEKLY;COUNT=4"}}},
      {{{"id", "s1_20261014T070000Z"},
        {"recurringEventId", "s1"},
        {"summary", "Standup (later)"},
        {"originalStartTime", {{"dateTime", "2026-10-14T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
        {"start", {{"dateTime", "2026-10-14T11:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}},
        {"end", {{"dateTime", "2026-10-14T11:30:00+02:00"}, {"timeZone", "Europe/Berlin"}}}},
       {{"id", "s1_20261021T070000Z"},
        {"recurringEventId", "s1"},
        {"status", "cancelled"},
        {"originalStartTime", {{"dateTime", "2026-10-21T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}}}});
  const auto ics = write_ics(rows);
  EXPECT_NE(ics.find("RRULE:FREQ=WEEKLY;COUNT=4"), std::string::npos) << ics;
  // The cancelled date is written at its original time in the series' zone. The moved one keeps
  // its original 09:00 as RECURRENCE-ID, which tells a reader which occurrence it replaces.
  EXPECT_NE(ics.find("EXDATE;TZID=Europe/Berlin:20261021T090000"), std::string::npos) << ics;
  EXPECT_NE(ics.find("RECURRENCE-ID;TZID=Europe/Berlin:20261014T090000"), std::string::npos) << ics;
  auto read = calendar::read_ics(ics);
  // Reading the text back gives the master and the override; the cancelled date is no event of its
  // own.
  ASSERT_EQ(read.events.size(), 2u);
  EXPECT_EQ(read.events[1].title, "Standup (later)");
  EXPECT_EQ(read.events[1].start, "2026-10-14T11:00:00");
}

// Rows → the bodies events.insert and events.update take, and back again.
TEST(GoogleEvents, RowsBecomeGoogleBodiesThatReadBackTheSame) {
  calendar::EventRecord timed;
  timed.uid = "u1";
  timed.title = "Review";
  timed.start = "2026-10-13T09:00:00";
  timed.end = "2026-10-13T10:00:00";
  timed.zone = "Europe/Berlin";
  timed.rrule = "FREQ=DAILY;COUNT=3";
  timed.exdates = {"2026-10-14T09:00:00"};
  timed.reminder_minutes = std::optional<int>(15);

  calendar::EventRecord all_day;
  all_day.uid = "u2";
  all_day.all_day = true;
  all_day.start = "2026-10-14";
  all_day.end = "2026-10-15";
  all_day.exdates = {"2026-10-21"};
  all_day.rrule = "FREQ=WEEKLY";
  // Outer set, inner empty: reminders are off. The floating row below leaves the field untouched,
  // and there the default applies.
  all_day.reminder_minutes = std::optional<int>();

  // Has no zone, so its 09:00 is expected in the body as 09:00 UTC.
  calendar::EventRecord floating;
  floating.uid = "u3";
  floating.start = "2026-10-14T09:00:00";
  floating.end = "2026-10-14T09:15:00";

  struct Case {
    calendar::EventRecord row;
    json start;
    json recurrence;
    json reminders;
  };
  const Case cases[] = {
      {timed,
       {{"dateTime", "2026-10-13T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}},
       {"RRULE:FREQ=DAILY;COUNT=3", "EXDATE;TZID=Europe/Berlin:20261014T090000"},
       {{"useDefault", false}, {"overrides", {{{"method", "popup"}, {"minutes", 15}}}}}},
      {all_day,
       {{"date", "2026-10-14"}},
       {"RRULE:FREQ=WEEKLY", "EXDATE;VALUE=DATE:20261021"},
       {{"useDefault", false}, {"overrides", json::array()}}},
      {floating,
       {{"dateTime", "2026-10-14T09:00:00+00:00"}, {"timeZone", "UTC"}},
       json::array(),
       {{"useDefault", true}}},
  };
  for (const auto &c : cases) {
    auto body = row_to_google(c.row);
    EXPECT_EQ(body["iCalUID"], c.row.uid);
    EXPECT_EQ(body["start"], c.start) << body.dump();
    // A row without a rule must still send an empty array. The connector updates with PATCH, where
    // a field left out keeps its old value, so a series could not otherwise be turned back into a
    // single event.
    EXPECT_EQ(body["recurrence"], c.recurrence) << body.dump();
    // 15 minutes gives one popup entry, reminders switched off give an empty list with useDefault
    // false, and an unset reminder gives useDefault true.
    EXPECT_EQ(body["reminders"], c.reminders) << body.dump();
    // The body is read as if Google had sent it. The zone isn't compared below: the floating row
    // has none, while its body says UTC.
    auto back = rows_from_google(body, {});
    ASSERT_EQ(back.size(), 1u) << body.dump();
    EXPECT_EQ(back[0].start, c.row.start);
    EXPECT_EQ(back[0].end, c.row.end);
    EXPECT_EQ(back[0].rrule, c.row.rrule);
    EXPECT_EQ(back[0].exdates, c.row.exdates);
    EXPECT_EQ(back[0].reminder_minutes, c.row.reminder_minutes);
  }
}

// An instance id comes from the original start in UTC, not from the new one: 09:00 in Berlin is
// 07:00Z, and the move to 11:00 doesn't show in it.
TEST(GoogleEvents, OccurrencesAreNamedAsGoogleNamesThem) {
  calendar::EventRecord master;
  master.start = "2026-10-07T09:00:00";
  master.zone = "Europe/Berlin";
  calendar::EventRecord moved;
  moved.recurrence_id = "2026-10-14T09:00:00";
  moved.start = "2026-10-14T11:00:00";
  moved.end = "2026-10-14T11:30:00";
  moved.zone = "Europe/Berlin";
  EXPECT_EQ(instance_id("abc", moved, master), "abc_20261014T070000Z");
  auto body = override_to_google(moved, master, "abc");
  EXPECT_EQ(body["recurringEventId"], "abc");
  EXPECT_EQ(body["originalStartTime"],
            json({{"dateTime", "2026-10-14T09:00:00+02:00"}, {"timeZone", "Europe/Berlin"}}));
  EXPECT_FALSE(body.contains("recurrence"));
  // Sent though empty, so that a patch can clear guests who were taken off.
  EXPECT_EQ(body["attendees"], json::array());

  // Only the master is marked all-day here, so it is the master that decides on the short id with
  // a bare date.
  calendar::EventRecord all_day_master;
  all_day_master.all_day = true;
  all_day_master.start = "2026-10-07";
  calendar::EventRecord day;
  day.recurrence_id = "2026-10-14";
  EXPECT_EQ(instance_id("abc", day, all_day_master), "abc_20261014");
  // The connector's put() takes the empty id as the sign to pass over such a row.
  day.recurrence_id = "later";
  EXPECT_EQ(instance_id("abc", day, all_day_master), "");
}

} // namespace
} // namespace plumdial::connections::google
