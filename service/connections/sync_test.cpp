/*
 * Feeds resource_rows iCalendar texts built in memory and checks the UID, titles, calendar id and
 * empty row ids it returns, or that it returns nothing. No server, connector or store takes part.
 * Two helpers assemble the text, one wrapping a calendar around a body and the other building one
 * event, and a table of cases runs through a single loop.
 */
#include "connections/sync.hpp"

#include <gtest/gtest.h>

namespace plumdial::connections {
namespace {

std::string calendar(const std::string &body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//sync test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// extra goes in as it is, right before END:VEVENT, so each property in it has to end with its own
// CRLF.
std::string event(const std::string &uid, const std::string &title, const std::string &start,
                  const std::string &extra = "") {
  // The end is 23:00 on the start's day: the first nine characters keep the date and the T, so
  // 20261014T090000 gives 20261014T230000.
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Berlin:" + start +
         "\r\nDTEND;TZID=Europe/Berlin:" + start.substr(0, 9) + "230000\r\nSUMMARY:" + title + "\r\n" + extra +
         "END:VEVENT\r\n";
}

// What one resource of a server gives the mirror. A resource that can't be
// read whole gives nothing, so that the sync keeps what it mirrored of it
// rather than take its absence for a deletion.
TEST(ResourceRows, WhatAResourceGivesTheMirror) {
  struct Case {
    const char *name;
    std::string ics;
    bool readable;
    std::string uid;
    std::vector<std::string> titles;
  };
  // Both Standup rows survive because they share a UID but differ in recurrence id. The cut-off
  // text keeps 60 characters: 55 of calendar header and then BEGIN, so neither the event nor the
  // calendar is ever closed.
  const std::vector<Case> cases = {
      {"a single event", calendar(event("a@test", "Dentist", "20261014T090000")), true, "a@test", {"Dentist"}},
      {"a series with its moved occurrence",
       calendar(event("s@test", "Standup", "20261005T093000", "RRULE:FREQ=WEEKLY;COUNT=4\r\n") +
                event("s@test", "Standup (moved)", "20261014T110000",
                      "RECURRENCE-ID;TZID=Europe/Berlin:20261012T093000\r\n")),
       true,
       "s@test",
       {"Standup", "Standup (moved)"}},
      {"another UID beside the first is left out",
       calendar(event("a@test", "Mine", "20261014T090000") + event("b@test", "Stray", "20261015T090000")),
       true,
       "a@test",
       {"Mine"}},
      {"tasks only: readable, no event",
       calendar("BEGIN:VTODO\r\nUID:t@test\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Task\r\nEND:VTODO\r\n"),
       true,
       "",
       {}},
      {"an event without a UID takes the resource's address",
       calendar("BEGIN:VEVENT\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20261014T090000\r\n"
                "DTEND;TZID=Europe/Berlin:20261014T100000\r\nSUMMARY:Nameless\r\nEND:VEVENT\r\n"),
       true,
       "https://dav.example/u/office/x.ics",
       {"Nameless"}},
      {"not iCalendar at all", "<html><body>Service unavailable</body></html>", false, "", {}},
      {"an event whose start can't be read",
       calendar("BEGIN:VEVENT\r\nUID:g@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Berlin:2026-99-99T99:99"
                "\r\nSUMMARY:Garbled\r\nEND:VEVENT\r\n"),
       false,
       "",
       {}},
      {"cut off in the middle", calendar(event("a@test", "Dentist", "20261014T090000")).substr(0, 60), false, "", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto read = resource_rows({"https://dav.example/u/office/x.ics", "\"e1\"", c.ics}, "work");
    ASSERT_EQ(read.has_value(), c.readable);
    // An unreadable case ends here, so its uid and titles in the table are never compared.
    if (!read) continue;
    EXPECT_EQ(read->first, c.uid);
    std::vector<std::string> titles;
    for (const auto &row : read->second) {
      titles.push_back(row.title);
      EXPECT_EQ(row.uid, c.uid);
      EXPECT_EQ(row.calendar_id, "work");
      EXPECT_TRUE(row.id.empty());
    }
    EXPECT_EQ(titles, c.titles);
  }
}

} // namespace
} // namespace plumdial::connections
