// Feeds built with the texts kept from earlier builds: after any one change
// to what an occurrence's text is written from, the feed is byte for byte the
// one a build with nothing kept writes, and it shows the change.
#include "calendar/feed.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace plumdial::calendar {
namespace {

// The uid follows from the id, so each row is an event of its own unless a test sets the uid
// afterwards.
EventRecord timed(std::string id, std::string start, std::string end, std::string rrule = "") {
  EventRecord e;
  e.id = id;
  e.uid = id + "@test";
  e.title = "Event " + id;
  e.start = std::move(start);
  e.end = std::move(end);
  e.zone = "Europe/Berlin";
  e.rrule = std::move(rrule);
  return e;
}

// Everything a feed is built from, held by value, so that editing one copy leaves the next case
// untouched.
struct Data {
  std::string user_email = "ann@example.com";
  CalendarRecord calendar{.id = "primary", .account_id = "local:ann", .name = "Ann", .access_role = "owner",
                          .default_reminder_minutes = 10};
  std::vector<EventRecord> events;
  const date::time_zone *floating = date::locate_zone("Europe/Berlin");
};

// One row for each path through the expansion: a meeting with guests, a weekly series, an override
// of it, an all-day event and a floating one.
Data base() {
  Data d;
  auto meeting = timed("meeting", "2026-10-14T09:00:00", "2026-10-14T10:00:00");
  meeting.description = "Agenda <b>first</b>";
  meeting.location = "Room “4”";
  // The capital letter differs from the user's address on purpose: the guest is recognised as the
  // user only if case is ignored.
  meeting.attendees = {Attendee{.email = "Ann@example.com", .response_status = "accepted"},
                       Attendee{.email = "bob@example.com", .display_name = "Bob", .organizer = true}};
  auto weekly = timed("weekly", "2026-10-05T12:00:00", "2026-10-05T12:30:00", "FREQ=WEEKLY;BYDAY=MO");
  auto moved = timed("moved", "2026-10-12T15:00:00", "2026-10-12T15:30:00");
  // Sharing the uid makes this row an override of the weekly series. It replaces the occurrence of
  // Monday 12 October at 12:00 and shows it at 15:00.
  moved.uid = weekly.uid;
  moved.recurrence_id = "2026-10-12T12:00:00";
  EventRecord holiday;
  holiday.id = "holiday";
  holiday.uid = "holiday@test";
  holiday.title = "Holiday";
  holiday.all_day = true;
  holiday.start = "2026-10-16";
  holiday.end = "2026-10-18";
  auto floating = timed("floating", "2026-10-15T08:00:00", "2026-10-15T08:15:00");
  floating.zone.clear();
  d.events = {meeting, weekly, moved, holiday, floating};
  return d;
}

// Null memos give a build with nothing kept, the reference for the others. The range runs from 28
// September to 9 November, so every row of base() has an occurrence in it.
std::string feed(const Data &d, SeriesMemo *series, EntryMemo *entries) {
  FeedInput input{.user_email = d.user_email,
                  .accounts = {AccountRecord{d.calendar.account_id, d.user_email}},
                  .calendars = {CalendarEvents{d.calendar, d.events}},
                  .errors = {},
                  .range = feed_range(*parse_date("2026-10-14")),
                  .floating = d.floating,
                  .series_memo = series,
                  .entry_memo = entries};
  return build_feed_text(input);
}

// The id must exist, since the result is dereferenced unchecked. The reference points into `d`, so
// edits change the data itself.
EventRecord &event(Data &d, const std::string &id) {
  return *std::ranges::find_if(d.events, [&](const EventRecord &e) { return e.id == id; });
}

// For each change, the feed built with memos that already hold other texts is compared with one
// built from nothing. A value missing from the memos' comparisons would show up as an old text.
TEST(Feed, KeptTextsFollowEveryChangeToWhatTheyWereWrittenFrom) {
  struct Change {
    const char *name;
    std::function<void(Data &)> edit;
  };
  const std::vector<Change> changes{
      {"nothing", [](Data &) {}},
      {"the title", [](Data &d) { event(d, "meeting").title = "Renamed"; }},
      {"the description", [](Data &d) { event(d, "meeting").description = "Agenda"; }},
      {"the location", [](Data &d) { event(d, "meeting").location = "Hall"; }},
      {"the colour", [](Data &d) { event(d, "meeting").color_id = "5"; }},
      {"the version", [](Data &d) { event(d, "meeting").version = 2; }},
      {"no reminder", [](Data &d) { event(d, "meeting").reminder_minutes = std::optional<int>{}; }},
      {"a reminder of its own", [](Data &d) { event(d, "meeting").reminder_minutes = std::optional<int>{30}; }},
      {"the user declined", [](Data &d) { event(d, "meeting").attendees[0].response_status = "declined"; }},
      {"a guest's name", [](Data &d) { event(d, "meeting").attendees[1].display_name = "Robert"; }},
      {"a guest made optional", [](Data &d) { event(d, "meeting").attendees[1].optional = true; }},
      {"a guest added", [](Data &d) { event(d, "meeting").attendees.push_back(Attendee{.email = "cy@example.com"}); }},
      {"the start", [](Data &d) { event(d, "meeting").start = "2026-10-14T08:00:00"; }},
      {"the end", [](Data &d) { event(d, "meeting").end = "2026-10-14T11:00:00"; }},
      {"the zone", [](Data &d) { event(d, "meeting").zone = "America/New_York"; }},
      {"the series' rule", [](Data &d) { event(d, "weekly").rrule = "FREQ=WEEKLY;BYDAY=MO,TU"; }},
      {"a series' exception", [](Data &d) { event(d, "weekly").exdates = {"2026-10-19T12:00:00"}; }},
      {"one occurrence moved a day on",
       [](Data &d) {
         // One date goes and another comes, so the number of occurrences stays the same. Comparing
         // the counts can't notice this; only comparing each occurrence can.
         event(d, "weekly").exdates = {"2026-10-19T12:00:00"};
         event(d, "weekly").rdates = {"2026-10-20T12:00:00"};
       }},
      {"the series' title", [](Data &d) { event(d, "weekly").title = "Lunch"; }},
      {"the override moved", [](Data &d) { event(d, "moved").start = "2026-10-12T16:00:00"; }},
      {"the override cancelled", [](Data &d) { event(d, "moved").cancelled = true; }},
      {"the all-day event lengthened", [](Data &d) { event(d, "holiday").end = "2026-10-19"; }},
      {"made timed", [](Data &d) {
         // The row has no zone, so once it is timed it is read in the floating zone.
         auto &e = event(d, "holiday");
         e.all_day = false;
         e.start = "2026-10-16T10:00:00";
         e.end = "2026-10-16T11:00:00";
       }},
      {"the floating zone", [](Data &d) { d.floating = date::locate_zone("Asia/Tokyo"); }},
      {"the calendar's name", [](Data &d) { d.calendar.name = "Home"; }},
      {"the calendar's colour", [](Data &d) { d.calendar.color = "#112233"; }},
      {"the calendar's reminder", [](Data &d) { d.calendar.default_reminder_minutes = std::nullopt; }},
      {"the user", [](Data &d) { d.user_email = "bob@example.com"; }},
  };
  const std::string unchanged = feed(base(), nullptr, nullptr);
  // Both memos live across all cases, so each build meets what the previous ones left.
  SeriesMemo series;
  EntryMemo entries;
  // Twice over: the second time every change follows another one's texts.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto &change : changes) {
      SCOPED_TRACE(std::string(change.name) + ", pass " + std::to_string(pass));
      // Going back to the base data first makes every edit a single change from kept base texts.
      // It also checks that the previous case's texts are dropped again.
      EXPECT_EQ(feed(base(), &series, &entries), unchanged);
      auto data = base();
      change.edit(data);
      // Built without memos from the edited data: what the next two builds must match.
      const std::string fresh = feed(data, nullptr, nullptr);
      EXPECT_EQ(feed(data, &series, &entries), fresh);
      // The first build stored the changed texts and this one reads them back, which catches a
      // wrong entry being kept.
      EXPECT_EQ(feed(data, &series, &entries), fresh) << "read again unchanged";
      // An edit that left the feed as it was would pass the comparisons above without testing
      // anything.
      if (std::string_view(change.name) != "nothing") {
        EXPECT_NE(fresh, unchanged) << "the change shows";
      }
    }
  }
}

} // namespace
} // namespace plumdial::calendar
