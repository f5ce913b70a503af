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

struct Data {
  std::string user_email = "ann@example.com";
  CalendarRecord calendar{.id = "primary",
                          .account_id = "local:ann",
                          .name = "Ann",
                          .access_role = "owner",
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
         event(d, "weekly").exdates = {"2026-10-19T12:00:00"};
         event(d, "weekly").rdates = {"2026-10-20T12:00:00"};
       }},
      {"the series' title", [](Data &d) { event(d, "weekly").title = "Lunch"; }},
      {"the override moved", [](Data &d) { event(d, "moved").start = "2026-10-12T16:00:00"; }},
      {"the override cancelled", [](Data &d) { event(d, "moved").cancelled = true; }},
      {"the all-day event lengthened", [](Data &d) { event(d, "holiday").end = "2026-10-19"; }},
      {"made timed",
       [](Data &d) {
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
  SeriesMemo series;
  EntryMemo entries;
  // Twice over: the second time every change follows another one's texts.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto &change : changes) {
      SCOPED_TRACE(std::string(change.name) + ", pass " + std::to_string(pass));
      EXPECT_EQ(feed(base(), &series, &entries), unchanged);
      auto data = base();
      change.edit(data);
      const std::string fresh = feed(data, nullptr, nullptr);
      EXPECT_EQ(feed(data, &series, &entries), fresh);
      EXPECT_EQ(feed(data, &series, &entries), fresh) << "read again unchanged";
      if (std::string_view(change.name) != "nothing") {
        EXPECT_NE(fresh, unchanged) << "the change shows";
      }
    }
  }
}

CalendarRecord calendar_named(std::string id, std::string name) {
  return CalendarRecord{
      .id = std::move(id), .account_id = "local:ann", .name = std::move(name), .access_role = "owner"};
}

nlohmann::json feed_of(std::vector<CalendarEvents> calendars, std::size_t cap, SeriesMemo *series = nullptr,
                       EntryMemo *entries = nullptr) {
  FeedInput input{.user_email = "ann@example.com",
                  .accounts = {AccountRecord{"local:ann", "ann@example.com"}},
                  .calendars = std::move(calendars),
                  .errors = {},
                  .range = feed_range(*parse_date("2026-10-14")),
                  .floating = date::locate_zone("Europe/Berlin"),
                  .series_memo = series,
                  .entry_memo = entries,
                  .max_occurrences = cap};
  return build_feed(input);
}

// Once the answer holds as many occurrences as a feed may, nothing more is
// expanded: the calendar it stopped in and every later one with events are
// named, the rest answer as before.
TEST(Feed, AFullAnswerIsCutAndNamesEachCalendarLeftOut) {
  const std::vector<CalendarEvents> calendars{
      {calendar_named("shifts", "Shifts"),
       std::vector<EventRecord>{timed("daily", "2026-09-01T07:00:00", "2026-09-01T08:00:00", "FREQ=DAILY")}},
      {calendar_named("home", "Home"),
       std::vector<EventRecord>{timed("a", "2026-10-14T09:00:00", "2026-10-14T10:00:00"),
                                timed("b", "2026-10-15T09:00:00", "2026-10-15T10:00:00")}},
      {calendar_named("empty", "Empty"), std::vector<EventRecord>{}},
  };
  // The range is 2026-09-28 to 2026-11-09; the window holds it in any zone,
  // up to 12:00 UTC on its last day: 43 days of the daily series.
  const auto whole = feed_of(calendars, kMaxFeedOccurrences);
  EXPECT_EQ(whole["events"].size(), 45u);
  EXPECT_EQ(whole["errors"], nlohmann::json::array());

  SeriesMemo series;
  EntryMemo entries;
  for (auto *memo : {static_cast<SeriesMemo *>(nullptr), &series, &series}) {
    const auto cut = feed_of(calendars, 10, memo, memo ? &entries : nullptr);
    ASSERT_EQ(cut["events"].size(), 10u);
    // The earliest of the series, in order.
    EXPECT_EQ(cut["events"][0]["start"]["dateTime"], "2026-09-28T07:00:00+02:00");
    EXPECT_EQ(cut["events"][9]["start"]["dateTime"], "2026-10-07T07:00:00+02:00");
    EXPECT_EQ(cut["errors"], nlohmann::json::array({texts::too_many_events("Shifts"), texts::too_many_events("Home")}));
  }
  // Exactly full is not cut.
  EXPECT_EQ(feed_of(calendars, 45)["errors"], nlohmann::json::array());
  EXPECT_EQ(feed_of(calendars, 44)["errors"], nlohmann::json::array({texts::too_many_events("Home")}));
}

// The densest honest range is far from the bound: ten hourly shift reminders
// and fifty meetings a day over the six weeks.
TEST(Feed, ABusyTeamsSixWeeksAreNotCut) {
  std::vector<EventRecord> events;
  for (int i = 0; i < 10; ++i) {
    events.push_back(timed("shift" + std::to_string(i), "2026-09-01T00:05:00", "2026-09-01T00:10:00",
                           "FREQ=DAILY;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23"));
  }
  const Days first = *parse_date("2026-09-28");
  for (int day = 0; day < 42; ++day) {
    for (int i = 0; i < 50; ++i) {
      const auto date = format_date(first + date::days{day});
      const auto hour = std::to_string(10 + i % 10);
      events.push_back(timed("m" + std::to_string(day) + "_" + std::to_string(i), date + "T" + hour + ":00:00",
                             date + "T" + hour + ":30:00"));
    }
  }
  const auto got = feed_of({{calendar_named("team", "Team"), events}}, kMaxFeedOccurrences);
  EXPECT_EQ(got["errors"], nlohmann::json::array());
  // Each reminder also fires in the window's margins: from 10:00 UTC the day
  // before (12 hours) to 12:00 UTC on the last day (13 hours).
  EXPECT_EQ(got["events"].size(), 10u * (24 * 42 + 25) + 42 * 50);
}

} // namespace
} // namespace plumdial::calendar

namespace plumdial::calendar {
namespace {

// What a quiet service lets go of: the memos' entries that no recent build
// used (a range looked at once, a deleted event), never what the last builds
// need; the feed built afterwards is the same text.
TEST(Feed, QuietMemosForgetOnlyWhatNoRecentBuildUsed) {
  Data kept = base();
  Data passing = base();
  for (auto &e : passing.events) e.id += "-once";
  SeriesMemo series;
  EntryMemo entries;
  const auto first_once = feed(passing, &series, &entries);
  const auto bytes_with_both = [&] {
    feed(kept, &series, &entries);
    return entries.bytes();
  }();
  // Nothing is old enough yet: the passing calendar was used two builds ago.
  EXPECT_EQ(entries.forget_unused(8), 0u);
  EXPECT_EQ(series.forget_unused(8), 0u);
  for (int i = 0; i < 8; ++i) feed(kept, &series, &entries);
  // The passing calendar's five events and its one series go, the rest stays.
  EXPECT_EQ(entries.forget_unused(8), passing.events.size());
  EXPECT_EQ(series.forget_unused(8), 1u);
  EXPECT_LT(entries.bytes(), bytes_with_both);
  EXPECT_GT(entries.bytes(), 0u);
  EXPECT_EQ(entries.forget_unused(8), 0u);
  EXPECT_EQ(feed(kept, &series, &entries), feed(kept, nullptr, nullptr));
  EXPECT_EQ(feed(passing, &series, &entries), first_once);
}

} // namespace
} // namespace plumdial::calendar
