// GET /api/google/events through the real server and the real store: the
// local account from the first request, occurrences of series with their
// overrides, users kept apart, and bad input.
#include <future>

#include <gtest/gtest.h>

#include "api/events.hpp"
#include "auth/jwt.hpp"
#include "calendar/feed.hpp"
#include "storage/sqlite.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::api {
namespace {

using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;

// Tests run against the HTTP endpoint, while most data is written straight into the store behind
// it. GoogleTest builds a new fixture, and so a new `auth_`, for every test.
class Events : public ::testing::Test {
protected:
  struct User {
    std::string id;
    std::string token;
  };
  // The user id is taken from the subject of the verified token. If verification yields anything
  // but claims, `std::get` throws and the test fails here.
  User sign_up(const std::string &email) {
    auto session = auth_.sign_up(email);
    const std::string token = session["access_token"];
    auto claims = std::get<auth::jwt::Claims>(auth::jwt::verify(token, kTestJwtSecret, auth_.now()));
    return {claims.subject, token};
  }
  // The query is appended as it stands, so callers must escape it themselves; the bad-date test
  // relies on this to send `%00`.
  httplib::Result get(const User &user, const std::string &query) {
    return auth_.client()->Get("/api/google/events?" + query, {{"Authorization", "Bearer " + user.token}});
  }
  // Also has a side effect the tests depend on: the first call for a user creates the local
  // account and calendar. The status is checked with EXPECT because ASSERT can't be used in a
  // function that returns a value.
  nlohmann::json feed(const User &user, const std::string &date) {
    auto reply = get(user, "date=" + date + "&refresh=0&desktopRefresh=0&overview=extended");
    EXPECT_EQ(reply->status, 200) << reply->body;
    return nlohmann::json::parse(reply->body);
  }
  // Needs the user's local calendar to exist, so call `feed` for that user first. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  void add(const User &user, const std::vector<calendar::EventRecord> &events) {
    auto added = auth_.store().add_events(user.id, "local:" + user.id, storage::kLocalCalendarId, events);
    ASSERT_TRUE(added.ok()) << added.error().message;
  }

  AuthFixture auth_;
};

// Times are wall times without an offset, read in `zone`. All-day events pass plain dates and an
// empty zone.
calendar::EventRecord event(std::string id, std::string title, std::string start, std::string end,
                            std::string zone = "Europe/Berlin") {
  calendar::EventRecord e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.start = std::move(start);
  e.end = std::move(end);
  e.zone = std::move(zone);
  return e;
}

// Keeps the feed's order, so comparing with a list of titles checks the order too.
std::vector<std::string> titles(const nlohmann::json &feed) {
  std::vector<std::string> out;
  for (const auto &e : feed["events"]) out.push_back(e["title"]);
  return out;
}

// Answers are kept while the data stands; every way the data can change —
// the API's own writes, and another program writing the database file (the
// command-line import runs in its own process) — shows in the next answer.
TEST_F(Events, AKeptAnswerNeverOutlivesAChange) {
  auto ann = sign_up("ann@example.com");
  auto bob = sign_up("bob@example.com");
  const std::string day = "2026-10-14";
  EXPECT_EQ(titles(feed(ann, day)), std::vector<std::string>{});
  EXPECT_EQ(titles(feed(bob, day)), std::vector<std::string>{});

  add(ann, {event("one", "Dentist", "2026-10-14T09:00:00", "2026-10-14T10:00:00")});
  EXPECT_EQ(titles(feed(ann, day)), std::vector<std::string>{"Dentist"});
  EXPECT_EQ(titles(feed(bob, day)), std::vector<std::string>{}) << "one user's answer is never another's";

  auto stored = auth_.store().event(ann.id, "local:" + ann.id, storage::kLocalCalendarId, "one");
  ASSERT_TRUE(stored.ok() && *stored);
  auto renamed = **stored;
  renamed.title = "Dentist (moved)";
  auto written = auth_.store().write_events(ann.id, "local:" + ann.id, storage::kLocalCalendarId,
                                            storage::EventWrite{{{"one", renamed.version}}, {renamed}, {}});
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(titles(feed(ann, day)), std::vector<std::string>{"Dentist (moved)"});

  auto other = storage::sqlite::Database::open(auth_.data_dir() / storage::kDatabaseFileName,
                                               storage::sqlite::Database::Mode::ReadWrite);
  ASSERT_TRUE(other.ok()) << other.error().message;
  struct Change {
    const char *sql;
    std::function<void(const nlohmann::json &)> shows;
  };
  const std::vector<Change> changes{
      {"UPDATE calendars SET name = 'Renamed elsewhere'",
       [](const nlohmann::json &f) { EXPECT_EQ(f["events"][0]["calendarName"], "Renamed elsewhere"); }},
      {"UPDATE calendar_events SET title = 'Written elsewhere'",
       [](const nlohmann::json &f) { EXPECT_EQ(titles(f), std::vector<std::string>{"Written elsewhere"}); }},
      {"DELETE FROM calendar_events",
       [](const nlohmann::json &f) { EXPECT_EQ(titles(f), std::vector<std::string>{}); }},
  };
  for (const auto &change : changes) {
    SCOPED_TRACE(change.sql);
    ASSERT_TRUE(other->exec(change.sql).ok());
    change.shows(feed(ann, day));
  }
}

// March 2026 begins on a Sunday: its grid runs from 23 February to 6 April,
// and the eight days from the 30th reach 7 April. Both dates share the
// grid's first day, but not the range.
TEST_F(Events, TwoDatesOfOneMonthWithDifferentRangesGetTheirOwn) {
  auto ann = sign_up("ann@example.com");
  feed(ann, "2026-10-14"); // makes the local calendar
  // Evening in Berlin: after the 7th has begun in every zone.
  add(ann, {event("late", "Easter trip", "2026-04-07T20:00:00", "2026-04-07T21:00:00")});
  struct Case {
    const char *date, *from, *to;
    std::vector<std::string> titles;
  };
  // The range's end is exclusive. Eight days from the 30th give 7 April, which leaves out the
  // event on that evening; from the 31st they give 8 April, which lets it in. The first date is
  // asked again at the end to show that the other ranges didn't replace its answer.
  const std::vector<Case> cases{
      {"2026-03-14", "2026-02-23", "2026-04-06", {}},
      {"2026-03-30", "2026-02-23", "2026-04-07", {}},
      {"2026-03-31", "2026-02-23", "2026-04-08", {"Easter trip"}},
      {"2026-03-14", "2026-02-23", "2026-04-06", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.date);
    auto f = feed(ann, c.date);
    EXPECT_EQ(f["range"]["from"], c.from);
    EXPECT_EQ(f["range"]["to"], c.to);
    EXPECT_EQ(titles(f), c.titles);
  }
}

// Many windows asking at once right after a change all get the changed feed.
TEST_F(Events, ReadsAtOnceAfterAChangeAllShowIt) {
  auto ann = sign_up("ann@example.com");
  feed(ann, "2026-10-14"); // makes the local calendar
  add(ann, {event("one", "Dentist", "2026-10-14T09:00:00", "2026-10-14T10:00:00")});
  EXPECT_EQ(titles(feed(ann, "2026-10-14")), std::vector<std::string>{"Dentist"});
  for (int round = 0; round < 5; ++round) {
    auto stored = auth_.store().event(ann.id, "local:" + ann.id, storage::kLocalCalendarId, "one");
    ASSERT_TRUE(stored.ok() && *stored);
    auto renamed = **stored;
    renamed.title = "Dentist " + std::to_string(round);
    // Only the copy's version goes up; the write below still names the stored version as the one
    // being replaced.
    renamed.version += 1;
    ASSERT_TRUE(auth_.store().write_events(ann.id, "local:" + ann.id, storage::kLocalCalendarId,
                                           storage::EventWrite{{{"one", (*stored)->version}}, {renamed}, {}}));
    std::vector<std::future<std::vector<std::string>>> reads;
    // The lambdas borrow `round` and `ann` by reference. That holds because every future is
    // awaited before the round ends.
    for (int i = 0; i < 12; ++i) {
      reads.push_back(std::async(std::launch::async, [&] {
        auto reply = get(ann, "date=2026-10-14&refresh=" + std::to_string(round) + "&overview=extended");
        // A failed request comes back as a title no event has, so the comparison on the main
        // thread reports it.
        if (!reply || reply->status != 200) return std::vector<std::string>{"failed"};
        return titles(nlohmann::json::parse(reply->body));
      }));
    }
    // Only this round's title will do: in round 3, an answer with "Dentist 2" would be a stale
    // one.
    for (auto &read : reads) EXPECT_EQ(read.get(), std::vector<std::string>{renamed.title});
  }
}

TEST_F(Events, EveryUserHasALocalCalendarFromTheFirstRequest) {
  auto ann = sign_up("ann@example.com");
  auto first = feed(ann, "2026-10-14");
  EXPECT_EQ(first["accounts"], (nlohmann::json::array({{{"id", "local:" + ann.id}, {"email", "ann@example.com"}}})));
  ASSERT_EQ(first["calendars"].size(), 1u);
  EXPECT_EQ(first["calendars"][0]["accountId"], "local:" + ann.id);
  EXPECT_EQ(first["calendars"][0]["accessRole"], "owner");
  EXPECT_EQ(first["events"], nlohmann::json::array());
  EXPECT_EQ(first["errors"], nlohmann::json::array());
  // October 2026 begins on a Thursday, so the grid starts on Monday 28 September, and six weeks
  // later is 9 November, the exclusive end.
  EXPECT_EQ(first["range"], (nlohmann::json{{"from", "2026-09-28"}, {"to", "2026-11-09"}}));
  // Asking again makes no second account.
  EXPECT_EQ(feed(ann, "2026-10-15")["accounts"].size(), 1u);
}

TEST_F(Events, SeriesArriveAsOccurrencesWithTheirOverridesAndReminders) {
  auto ann = sign_up("ann@example.com");
  feed(ann, "2026-10-14");

  auto series = event("standup", "Standup", "2026-10-19T09:00:00", "2026-10-19T09:15:00", "Europe/Berlin");
  series.rrule = "FREQ=DAILY;COUNT=10"; // 19 Oct → 28 Oct, across the end of summer time on the 25th
  series.exdates = {"2026-10-21T09:00:00"};
  series.reminder_minutes = std::optional<int>(5);
  series.attendees = {{"ANN@example.com", "", "declined", false, false},
                      {"bo@example.com", "Bo", "accepted", true, false}};
  auto moved = event("standup-moved", "Standup (moved)", "2026-10-22T11:00:00", "2026-10-22T11:15:00");
  moved.uid = "standup";
  moved.recurrence_id = "2026-10-22T09:00:00";
  moved.reminder_minutes = std::optional<int>(); // explicitly none
  auto cancelled = event("standup-gone", "Standup", "2026-10-23T09:00:00", "2026-10-23T09:15:00");
  cancelled.uid = "standup";
  cancelled.recurrence_id = "2026-10-23T09:00:00";
  cancelled.cancelled = true;
  auto trip = event("trip", "Trip", "2026-10-30", "2026-11-02", "");
  trip.all_day = true;
  trip.color_id = "11";
  add(ann, {series, moved, cancelled, trip});

  auto got = feed(ann, "2026-10-14");
  const auto &events = got["events"];
  // 10 days, less the excluded 21st and the cancelled 23rd; the 22nd moved.
  ASSERT_EQ(events.size(), 9u) << events.dump(1);
  std::set<std::string> ids;
  for (const auto &e : events) ids.insert(e["id"]);
  EXPECT_EQ(ids.size(), events.size());

  EXPECT_EQ(events[0]["googleEventId"], "standup_20261019T070000Z");
  EXPECT_EQ(events[0]["start"]["dateTime"], "2026-10-19T09:00:00+02:00");
  EXPECT_EQ(events[0]["timeZone"], "Europe/Berlin");
  EXPECT_EQ(events[0]["recurring"], true);
  // Ann declined: her own reminder is kept for the editor, but nothing notifies her.
  EXPECT_EQ(events[0]["notificationMinutes"], nlohmann::json::array());
  EXPECT_EQ(events[0]["reminderMinutes"], 5);
  EXPECT_EQ(events[0]["attendees"], nlohmann::json::array({"ANN@example.com", "bo@example.com"}));
  EXPECT_EQ(events[0]["guestDetails"][0]["self"], true);
  EXPECT_EQ(events[0]["guestDetails"][0]["responseStatus"], "declined");
  EXPECT_EQ(events[0]["guestDetails"][1]["self"], false);
  EXPECT_EQ(events[0]["guestDetails"][1]["organizer"], true);

  // The override keeps the id of the occurrence it replaces.
  EXPECT_EQ(events[2]["title"], "Standup (moved)");
  EXPECT_EQ(events[2]["googleEventId"], "standup_20261022T070000Z");
  EXPECT_EQ(events[2]["start"]["dateTime"], "2026-10-22T11:00:00+02:00");
  EXPECT_TRUE(events[2]["reminderMinutes"].is_null());
  EXPECT_EQ(events[2]["notificationMinutes"], nlohmann::json::array());

  // After the 25th Berlin is on winter time: still 09:00 on the wall.
  EXPECT_EQ(events[5]["start"]["dateTime"], "2026-10-26T09:00:00+01:00");
  EXPECT_EQ(events[5]["googleEventId"], "standup_20261026T080000Z");

  const auto &last = events.back();
  EXPECT_EQ(last["title"], "Trip");
  EXPECT_EQ(last["start"], (nlohmann::json{{"date", "2026-10-30"}}));
  EXPECT_EQ(last["end"], (nlohmann::json{{"date", "2026-11-02"}}));
  EXPECT_EQ(last["colorId"], "11");
  EXPECT_EQ(last["color"], "#d50000");
  EXPECT_FALSE(last.contains("reminderMinutes"));
  EXPECT_EQ(last["notificationMinutes"], nlohmann::json::array({10})); // the calendar's default
  EXPECT_FALSE(last.contains("timeZone"));

  // A month later the series is over and only the range changes.
  auto december = feed(ann, "2026-12-01");
  EXPECT_EQ(december["range"], (nlohmann::json{{"from", "2026-11-30"}, {"to", "2027-01-11"}}));
  EXPECT_EQ(titles(december), std::vector<std::string>{});
}

TEST_F(Events, AUserNeverSeesAnotherUsersEvents) {
  auto ann = sign_up("ann@example.com");
  auto bo = sign_up("bo@example.com");
  feed(ann, "2026-10-14");
  feed(bo, "2026-10-14");
  add(ann, {event("a1", "Ann’s dentist", "2026-10-14T10:00:00", "2026-10-14T11:00:00")});
  add(bo, {event("b1", "Bo’s lunch", "2026-10-14T12:00:00", "2026-10-14T13:00:00")});

  EXPECT_EQ(titles(feed(ann, "2026-10-14")), std::vector<std::string>{"Ann’s dentist"});
  EXPECT_EQ(titles(feed(bo, "2026-10-14")), std::vector<std::string>{"Bo’s lunch"});
  // Nor can one write into the other's calendar.
  auto foreign = auth_.store().add_events(ann.id, "local:" + bo.id, storage::kLocalCalendarId,
                                          {event("x", "Sneaky", "2026-10-14T08:00:00", "2026-10-14T09:00:00")});
  // The store itself refuses the pairing of Ann's id with Bo's account; the feed read afterwards
  // shows that nothing was written.
  EXPECT_FALSE(foreign.ok());
  EXPECT_EQ(titles(feed(bo, "2026-10-14")), std::vector<std::string>{"Bo’s lunch"});
}

TEST_F(Events, ABrokenSeriesIsReportedAndTheRestStillAnswers) {
  auto ann = sign_up("ann@example.com");
  feed(ann, "2026-10-14");
  // Two different faults: a repeat rule whose interval isn't a number, and a zone that doesn't
  // exist. Both events drop out, but the calendar gets a single error text, not one per event.
  auto broken = event("broken", "Broken", "2026-10-14T09:00:00", "2026-10-14T10:00:00");
  broken.rrule = "FREQ=WEEKLY;INTERVAL=x";
  auto lost = event("lost", "Lost zone", "2026-10-14T09:00:00", "2026-10-14T10:00:00", "Atlantis/Capital");
  add(ann, {broken, lost, event("fine", "Fine", "2026-10-15T09:00:00", "2026-10-15T10:00:00")});

  auto got = feed(ann, "2026-10-14");
  EXPECT_EQ(titles(got), std::vector<std::string>{"Fine"});
  EXPECT_EQ(got["errors"], nlohmann::json::array({calendar::texts::events_unreadable("Calendar")}));
}

// Rules that repeat every second of the day, stored as an old database may
// hold them (nothing that reads rules in takes them now): the answer stays
// within the feed's bound and names the calendar, and other users' feeds
// are untouched.
TEST_F(Events, HundredSeriesRepeatingEverySecondGiveABoundedAnswer) {
  auto ann = sign_up("ann@example.com");
  auto bo = sign_up("bo@example.com");
  feed(ann, "2026-10-14");
  feed(bo, "2026-10-14");
  std::string all = "BYHOUR=0";
  for (int h = 1; h < 24; ++h) all += "," + std::to_string(h);
  std::string sixty = "0";
  for (int m = 1; m < 60; ++m) sixty += "," + std::to_string(m);
  std::vector<calendar::EventRecord> dense;
  for (int i = 0; i < 100; ++i) {
    auto e = event("tick" + std::to_string(i), "Tick", "2026-09-01T00:00:00", "2026-09-01T00:00:01", "UTC");
    e.rrule = "FREQ=DAILY;" + all + ";BYMINUTE=" + sixty + ";BYSECOND=" + sixty;
    dense.push_back(std::move(e));
  }
  add(ann, dense);
  add(bo, {event("lunch", "Bo’s lunch", "2026-10-14T12:00:00", "2026-10-14T13:00:00")});

  for (const auto *date : {"2026-10-14", "2026-12-01"}) {
    auto got = feed(ann, date);
    EXPECT_LE(got["events"].size(), calendar::kMaxFeedOccurrences) << date;
    EXPECT_GT(got["events"].size(), 0u) << date;
    EXPECT_EQ(got["errors"], nlohmann::json::array({calendar::texts::too_many_events("Calendar")})) << date;
  }
  EXPECT_EQ(titles(feed(bo, "2026-10-14")), std::vector<std::string>{"Bo’s lunch"});
}

TEST_F(Events, ADateThatIsNotADateIsRefused) {
  auto ann = sign_up("ann@example.com");
  // Covers a missing date, an empty one, a well-formed day that doesn't exist, another notation, a
  // NUL byte, and a valid date followed by a time, which shows that the whole value must match.
  for (const std::string query : {"", "date=", "date=2026-02-30", "date=14.10.2026", "date=2026-10-14T09:00:00Z",
                                  "date=%00", "overview=extended"}) {
    auto reply = get(ann, query);
    EXPECT_EQ(reply->status, 400) << query;
    EXPECT_EQ(nlohmann::json::parse(reply->body)["error"], texts::kDateInvalid) << query;
  }
  // The date is valid here, so the refusal can only come from the missing token.
  EXPECT_EQ(auth_.client()->Get("/api/google/events?date=2026-10-14")->status, 401);
}

} // namespace
} // namespace plumdial::api
