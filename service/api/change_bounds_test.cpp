// The bounds of POST /api/google/events/change through the real server and
// the real store, one row per bound: a request just at the bound is saved, one
// just over it is refused with its sentence and stores nothing; and the
// bounds a change can only meet through the rows it writes (a deleted
// occurrence adds an excluded date, a new event counts against the user's).
#include <gtest/gtest.h>

#include <algorithm>

#include "api/bearer.hpp"
#include "api/event_change.hpp"
#include "api/event_details.hpp"
#include "auth/jwt.hpp"
#include "calendar/bounds.hpp"
#include "calendar/change_request.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::api {
namespace {

using nlohmann::json;
using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;
namespace bounds = calendar::bounds;
namespace change_texts = calendar::texts;

// Sends create, update and delete requests as one signed-in user to an in-process server, then
// checks the status, the error sentence and what the store holds. A table of rows covers limits
// that a single request can break, answered with 400; two further tests first fill a series or the
// whole calendar and then go one past, answered with 422. Both kinds start from the same basic
// event and change only the members under test. The stored event count is read straight from the
// store, so a refusal that still wrote an event would show.
struct Answer {
  int status;
  json body;
};

class ChangeBounds : public ::testing::Test {
protected:
  // The user id comes from the token's subject claim, because the account id in requests is
  // "local:" followed by it.
  ChangeBounds() {
    const auto *berlin = date::locate_zone("Europe/Berlin");
    require_bearer(router_, auth_.service());
    register_event_change(router_, auth_.store(), berlin);
    register_event_details(router_, auth_.store(), berlin);
    server_ = std::make_unique<plumdial::testing::RunningServer>(router_);
    auto session = auth_.sign_up("ann@example.com");
    token_ = session["access_token"];
    user_id_ = std::get<auth::jwt::Claims>(auth::jwt::verify(token_, kTestJwtSecret, auth_.now())).subject;
  }

  // Takes the body by value, so adding the account and calendar leaves the caller's JSON as it
  // was. With no reply it returns status 0, which fails the caller's status check.
  Answer change(json body) {
    body["accountId"] = "local:" + user_id_;
    body["calendarId"] = "primary";
    auto reply = server_->client()->Post("/api/google/events/change", {{"Authorization", "Bearer " + token_}},
                                         body.dump(), "application/json");
    EXPECT_TRUE(reply);
    if (!reply) return {0, {}};
    return {reply->status, json::parse(reply->body)};
  }
  json details(const std::string &event_id) {
    auto reply = server_->client()->Get("/api/google/events/details?accountId=local:" + user_id_ +
                                            "&calendarId=primary&eventId=" + event_id,
                                        {{"Authorization", "Bearer " + token_}});
    EXPECT_EQ(reply->status, 200) << reply->body;
    return json::parse(reply->body);
  }
  std::size_t held() { return *auth_.store().event_count(user_id_); }

  AuthFixture auth_;
  http::Router router_;
  // Declared after auth_ and router_, so the server is destroyed before the store and the routes
  // it serves.
  std::unique_ptr<plumdial::testing::RunningServer> server_;
  std::string token_, user_id_;
};

// In Berlin this is 10:00 to 11:00, since summer time (UTC+2) still applies on 14 October 2026.
// The excluded dates in series_with_dates rely on that local hour.
json call() {
  return {{"action", "create"},
          {"title", "Call"},
          {"start", "2026-10-14T08:00:00Z"},
          {"end", "2026-10-14T09:00:00Z"},
          {"timeZone", "Europe/Berlin"}};
}

std::vector<std::string> addresses(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("guest" + std::to_string(i) + "@example.com");
  return out;
}

// A daily series with `n` excluded and extra dates (half each), in lines of
// at most 100 dates as the editor writes them.
std::vector<std::string> series_with_dates(std::size_t n) {
  std::vector<std::string> lines{"RRULE:FREQ=DAILY"};
  // The day after the first occurrence, so 14 October itself is never among the dates and stays
  // free for the deletion test.
  const auto first = calendar::Days{date::year{2026} / 10 / 15};
  std::string exdates, rdates;
  auto flush = [&](std::string &list, const char *head) {
    if (!list.empty()) lines.push_back(head + list);
    list.clear();
  };
  for (std::size_t i = 0; i < n; ++i) {
    // Odd i excludes that day's 10:00 occurrence; even i adds an extra one at 18:00, which never
    // coincides with the daily one. Each i has its own day, so no date repeats.
    auto &list = i % 2 ? exdates : rdates;
    if (!list.empty()) list += ',';
    list += date::format("%Y%m%d", first + date::days{static_cast<int>(i)}) + (i % 2 ? "T100000" : "T180000");
    // At i = 198 the extra dates number 100 and the excluded ones 99, and both are written; i =
    // 199 then puts the last excluded date on a line of its own. So 1,000 dates make five blocks
    // of three lines, 16 lines with the RRULE.
    if (i % 200 >= 198) {
      flush(exdates, "EXDATE;TZID=Europe/Berlin:");
      flush(rdates, "RDATE;TZID=Europe/Berlin:");
    }
  }
  // Writes what the last unfinished block left: nothing for 1,000 dates, one extra date for 1,001.
  flush(exdates, "EXDATE;TZID=Europe/Berlin:");
  flush(rdates, "RDATE;TZID=Europe/Berlin:");
  return lines;
}

// Both JSON members are patches laid over call(), so a row names only what it changes. The name
// becomes part of the test's name and must be unique, made of letters, digits and underscores.
struct BoundRow {
  std::string name;
  json at_bound;
  json over;
  std::string_view refusal;
};

class ChangeBoundRows : public ChangeBounds, public ::testing::WithParamInterface<BoundRow> {};

// The request over the bound goes first, while the calendar is empty, so a count of 0 proves it
// stored nothing and the final count of 1 belongs to the saved one alone.
TEST_P(ChangeBoundRows, AtTheBoundSavedOverItRefusedAndNothingStored) {
  const auto &row = GetParam();
  json over = call();
  over.merge_patch(row.over);
  auto refused = change(over);
  EXPECT_EQ(refused.status, 400) << refused.body.dump();
  EXPECT_EQ(refused.body, json({{"error", row.refusal}}));
  EXPECT_EQ(held(), 0u);

  json at = call();
  at.merge_patch(row.at_bound);
  auto saved = change(at);
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  auto stored = details(saved.body["eventId"]);
  for (const auto &[member, value] : row.at_bound.items()) {
    if (member != "recurrenceRules") {
      EXPECT_EQ(stored["event"][member], value) << member;
      continue;
    }
    // Written back as the editor gets them: every date kept, in lines the
    // editor may send again.
    const auto lines = stored["features"]["recurrenceRules"].get<std::vector<std::string>>();
    std::size_t dates = 0;
    for (const auto &line : lines) {
      // Dates on a line are separated by commas, so a line holds one more date than it has commas;
      // the RRULE line holds none.
      if (!line.starts_with("RRULE:")) dates += std::ranges::count(line, ',') + 1;
    }
    EXPECT_EQ(dates, bounds::kMaxDatesPerSeries);
    EXPECT_LE(lines.size(), 30u);
  }
  EXPECT_EQ(held(), 1u);
}

// The huge reminder is 2^53 + 1. Cut down to 32 bits it would become 1, a reminder within the
// bound, so only a check on the full number refuses it.
INSTANTIATE_TEST_SUITE_P(
    EachBound, ChangeBoundRows,
    ::testing::Values(
        BoundRow{"title",
                 {{"title", std::string(120, 't')}},
                 {{"title", std::string(121, 't')}},
                 change_texts::kTitleTooLong},
        BoundRow{"location",
                 {{"location", std::string(1024, 'l')}},
                 {{"location", std::string(1025, 'l')}},
                 change_texts::kLocationTooLong},
        BoundRow{"notes",
                 {{"description", std::string(8192, 'n')}},
                 {{"description", std::string(8193, 'n')}},
                 change_texts::kDescriptionTooLong},
        BoundRow{
            "guests", {{"attendees", addresses(200)}}, {{"attendees", addresses(201)}}, change_texts::kGuestInvalid},
        BoundRow{
            "reminder", {{"reminderMinutes", 40320}}, {{"reminderMinutes", 40321}}, change_texts::kReminderInvalid},
        BoundRow{"reminder_below", {{"reminderMinutes", 0}}, {{"reminderMinutes", -1}}, change_texts::kReminderInvalid},
        // Far past any int: read as a number, never narrowed first.
        BoundRow{"reminder_huge",
                 {{"reminderMinutes", 40320}},
                 {{"reminderMinutes", 9007199254740993LL}},
                 change_texts::kReminderInvalid},
        BoundRow{"dates",
                 {{"recurrenceRules", series_with_dates(1000)}},
                 {{"recurrenceRules", series_with_dates(1001)}},
                 bounds::texts::kTooManyDates}),
    [](const auto &info) { return info.param.name; });

TEST_F(ChangeBounds, DeletingAnOccurrencePastTheDateBoundIsRefused) {
  json series = call();
  series["recurrenceRules"] = series_with_dates(1000);
  auto made = change(series);
  ASSERT_EQ(made.status, 200) << made.body.dump();
  // A series answers with the id of an occurrence, such as the id followed by "_20261014T080000Z".
  // The part before the underscore is the stored row's id; without an underscore the whole id is
  // kept.
  const std::string id =
      made.body["eventId"].get<std::string>().substr(0, made.body["eventId"].get<std::string>().find('_'));
  // Reads the row afresh and returns a copy, so `before` keeps the old state for the comparisons
  // after the refusal.
  auto stored = [&] {
    auto row = auth_.store().event(user_id_, "local:" + user_id_, "primary", id);
    EXPECT_TRUE(row && *row);
    return **row;
  };
  const auto before = stored();
  EXPECT_EQ(before.exdates.size() + before.rdates.size(), bounds::kMaxDatesPerSeries);

  // 2026-10-14 08:00Z, the first occurrence: deleting it would be date 1,001.
  auto refused = change({{"action", "delete"}, {"eventId", id + "_20261014T080000Z"}, {"recurrenceScope", "instance"}});
  EXPECT_EQ(refused.status, 422) << refused.body.dump();
  EXPECT_EQ(refused.body, json({{"error", bounds::texts::kTooManyDates}}));
  // An unchanged version shows the row wasn't rewritten, which the excluded dates alone wouldn't
  // tell.
  EXPECT_EQ(stored().version, before.version);
  EXPECT_EQ(stored().exdates, before.exdates);
  EXPECT_EQ(held(), 1u);
}

TEST_F(ChangeBounds, ANewEventPastWhatAUserMayKeepIsRefused) {
  auto account = auth_.store().ensure_local_account(user_id_, "ann@example.com");
  ASSERT_TRUE(account);
  // One short of the limit and added directly to the store in one call, so the next create through
  // the route is the last that fits.
  std::vector<calendar::EventRecord> filler(bounds::kMaxEventsPerUser - 1);
  for (std::size_t i = 0; i < filler.size(); ++i) {
    filler[i].uid = "filler-" + std::to_string(i);
    filler[i].start = "2020-01-01T09:00:00";
    filler[i].end = "2020-01-01T10:00:00";
    filler[i].zone = "UTC";
  }
  ASSERT_TRUE(auth_.store().add_events(user_id_, account->id, storage::kLocalCalendarId, filler));

  auto last = change(call());
  ASSERT_EQ(last.status, 200) << last.body.dump();
  EXPECT_EQ(held(), bounds::kMaxEventsPerUser);

  // The same body as the create that just succeeded, so only the number of events held makes the
  // difference.
  auto refused = change(call());
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, json({{"error", bounds::texts::kCalendarFull}}));
  EXPECT_EQ(held(), bounds::kMaxEventsPerUser);

  // A full calendar still takes changes to what it holds.
  json moved = call();
  // An update replaces a row instead of adding one, so the count limit must not refuse it.
  moved["action"] = "update";
  moved["eventId"] = last.body["eventId"];
  moved["start"] = "2026-10-14T10:00:00Z";
  moved["end"] = "2026-10-14T11:00:00Z";
  EXPECT_EQ(change(moved).status, 200);
}

} // namespace
} // namespace plumdial::api
