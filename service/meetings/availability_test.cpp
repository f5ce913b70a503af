// Finding free times: generated calendars and queries across clock changes
// checked against a brute-force model (every minute of the range, every
// minute of a slot against every busy interval), and the search through the
// real server with a guest who is a user and one who isn't.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "api/bearer.hpp"
#include "api/event_change.hpp"
#include "auth/jwt.hpp"
#include "meetings/availability.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::meetings {
namespace {

using calendar::Instant;
using calendar::Wall;
using namespace std::chrono_literals;

// The model: walk every minute of [from, to); a start is one whose wall clock
// shows :00 or :30 within the hours and on an allowed day, whose end is in the
// range and by the day's last hour on that day's wall clock, and none of whose
// minutes any busy interval holds. Then the same choice as the service: the
// earliest few per day, and at most so many in all.
std::vector<Slot> model(const std::vector<Busy> &busy, const SlotQuery &q) {
  std::vector<Slot> all;
  for (Instant t = q.from; t < q.to; t += 1min) {
    const Wall wall = date::floor<std::chrono::seconds>(q.zone->to_local(t));
    const auto day = date::floor<date::days>(wall);
    const auto minute = std::chrono::duration_cast<std::chrono::minutes>(wall - day).count();
    if (minute % 30 != 0 || minute < q.day_start * 60 || minute >= q.day_end * 60) continue;
    const auto weekday = date::weekday{day};
    if (!q.include_weekends && (weekday == date::Saturday || weekday == date::Sunday)) continue;
    const Instant end = t + std::chrono::minutes{q.duration_minutes};
    if (end > q.to) continue;
    if (date::floor<std::chrono::seconds>(q.zone->to_local(end)) > Wall{day} + std::chrono::hours{q.day_end}) continue;
    bool free = true;
    for (Instant m = t; m < end && free; m += 1min) {
      for (const auto &b : busy) {
        if (b.start <= m && m < b.end) free = false;
      }
    }
    if (free) all.push_back({t, end});
  }
  std::vector<Slot> chosen;
  std::map<date::local_days, std::size_t> per_day;
  for (const auto &s : all) {
    const auto day = date::floor<date::days>(q.zone->to_local(s.start));
    if (per_day[day] == kSlotsPerDay || chosen.size() == kMaxSlots) continue;
    ++per_day[day];
    chosen.push_back(s);
  }
  return chosen;
}

std::string text(const std::vector<Slot> &slots, const date::time_zone *zone) {
  std::string out;
  for (const auto &s : slots) out += date::format("%F %R %Z", date::make_zoned(zone, s.start)) + "; ";
  return out;
}

TEST(Availability, GeneratedCalendarsAcrossClockChangesMatchTheModel) {
  // Days around the changes of 2026: Europe (29 March, 25 October), the US
  // (8 March, 1 November), Lord Howe's half hour, and Havana, whose clocks
  // skip from midnight.
  const std::vector<std::pair<const char *, Wall>> places = {
      {"Europe/Berlin", Wall{date::local_days{date::March / 28 / 2026}}},
      {"Europe/Berlin", Wall{date::local_days{date::October / 24 / 2026}}},
      {"America/New_York", Wall{date::local_days{date::March / 7 / 2026}}},
      {"America/New_York", Wall{date::local_days{date::October / 31 / 2026}}},
      {"Australia/Lord_Howe", Wall{date::local_days{date::April / 4 / 2026}}},
      {"America/Havana", Wall{date::local_days{date::March / 7 / 2026}}},
  };
  const std::vector<int> durations = {15, 30, 45, 60, 90, 120};
  std::mt19937 random(24);
  std::size_t slots_seen = 0, empty_answers = 0;
  for (int n = 0; n < 400; ++n) {
    const auto &[name, around] = places[random() % places.size()];
    const auto *zone = date::locate_zone(name);
    SlotQuery q;
    q.zone = zone;
    q.from = date::floor<std::chrono::seconds>(zone->to_sys(around, date::choose::earliest)) +
             std::chrono::minutes{static_cast<int>(random() % 1440)} - 12h;
    q.to = q.from + std::chrono::minutes{60 * static_cast<int>(6 + random() % 66)};
    q.duration_minutes = durations[random() % durations.size()];
    // A third of the days start in the small hours, where the clocks change.
    q.day_start = random() % 3 == 0 ? static_cast<int>(random() % 3) : static_cast<int>(random() % 23);
    q.day_end = q.day_start + 1 + static_cast<int>(random() % (24 - q.day_start));
    q.include_weekends = random() % 2;
    std::vector<Busy> busy;
    for (int b = static_cast<int>(random() % 12); b > 0; --b) {
      const Instant start = q.from + std::chrono::minutes{static_cast<int>(random() % (4 * 1440)) - 600};
      busy.push_back({start, start + std::chrono::minutes{5 + static_cast<int>(random() % 240)}});
    }
    const auto expected = model(busy, q);
    const auto found = free_slots(busy, q);
    ASSERT_EQ(text(found, zone), text(expected, zone))
        << "case " << n << " in " << name << " from " << date::format("%F %T", q.from) << ", " << q.duration_minutes
        << " minutes, hours " << q.day_start << "-" << q.day_end << (q.include_weekends ? ", weekends" : "");
    slots_seen += found.size();
    empty_answers += found.empty();
  }
  // The cases reached both kinds of answer.
  EXPECT_GT(slots_seen, 1000u);
  EXPECT_GT(empty_answers, 5u);
}

TEST(Availability, TheRepeatedHourOffersBothInstantsAndTheSkippedOneNone) {
  const auto *berlin = date::locate_zone("Europe/Berlin");
  SlotQuery q{.from = date::sys_days{date::October / 25 / 2026} - 2h,
              .to = date::sys_days{date::October / 25 / 2026} + 2h,
              .duration_minutes = 30,
              .zone = berlin,
              .include_weekends = true,
              .day_start = 2,
              .day_end = 3};
  // 02:00 and 02:30 come twice that night, summer time first: the day's
  // first three in the order they happen.
  EXPECT_EQ(text(free_slots({}, q), berlin), "2026-10-25 02:00 CEST; 2026-10-25 02:30 CEST; 2026-10-25 02:00 CET; ");
  q.from = date::sys_days{date::March / 29 / 2026} - 2h;
  q.to = q.from + 6h;
  EXPECT_EQ(text(free_slots({}, q), berlin), ""); // 02:00 to 03:00 never happens on 29 March
}

TEST(Availability, ASlotMayEndAtMidnightWhenTheDayRunsToTwentyFour) {
  const auto *utc = date::locate_zone("UTC");
  SlotQuery q{.from = date::sys_days{date::October / 14 / 2026},
              .to = date::sys_days{date::October / 15 / 2026},
              .duration_minutes = 60,
              .zone = utc,
              .day_start = 23,
              .day_end = 24};
  EXPECT_EQ(text(free_slots({}, q), utc), "2026-10-14 23:00 UTC; ");
}

class AvailabilitySearch : public ::testing::Test {
protected:
  AvailabilitySearch() {
    const auto *berlin = date::locate_zone("Europe/Berlin");
    api::require_bearer(router_, auth_.service());
    api::register_event_change(router_, auth_.store(), berlin);
    register_availability(router_, auth_.store(), auth_.store(), berlin);
    server_ = std::make_unique<plumdial::testing::RunningServer>(router_);
  }
  std::pair<std::string, std::string> sign_up(const std::string &email) {
    auto session = auth_.sign_up(email);
    const std::string token = session["access_token"];
    auto claims = std::get<auth::jwt::Claims>(auth::jwt::verify(token, plumdial::testing::kTestJwtSecret, auth_.now()));
    return {claims.subject, token};
  }
  std::pair<int, nlohmann::json> post(const std::string &token, const std::string &path, const nlohmann::json &body) {
    auto reply = server_->client()->Post(path, {{"Authorization", "Bearer " + token}}, body.dump(), "application/json");
    EXPECT_TRUE(reply);
    return {reply->status, nlohmann::json::parse(reply->body)};
  }
  plumdial::testing::AuthFixture auth_;
  http::Router router_;
  std::unique_ptr<plumdial::testing::RunningServer> server_;
};

TEST_F(AvailabilitySearch, BusyTimesOfAGuestWhoIsAUserAreAvoidedAndOthersNamed) {
  auto [ann_id, ann] = sign_up("ann@example.com");
  auto [bob_id, bob] = sign_up("bob@example.com");
  // Bob is busy 9:00–10:30 on Wednesday 14 October; Ann from 11:00 to 12:00.
  auto made = post(bob, "/api/google/events/change",
                   {{"action", "create"},
                    {"accountId", "local:" + bob_id},
                    {"calendarId", "primary"},
                    {"title", "Bob's secret dentist"},
                    {"start", "2026-10-14T07:00:00Z"},
                    {"end", "2026-10-14T08:30:00Z"},
                    {"timeZone", "Europe/Berlin"}});
  ASSERT_EQ(made.first, 200) << made.second.dump();
  ASSERT_EQ(post(ann, "/api/google/events/change",
                 {{"action", "create"},
                  {"accountId", "local:" + ann_id},
                  {"calendarId", "primary"},
                  {"title", "Own"},
                  {"start", "2026-10-14T09:00:00Z"},
                  {"end", "2026-10-14T10:00:00Z"},
                  {"timeZone", "Europe/Berlin"}})
                .first,
            200);
  const nlohmann::json query = {{"accountId", "local:" + ann_id},
                                {"from", "2026-10-13T22:00:00.000Z"},
                                {"to", "2026-10-14T22:00:00.000Z"},
                                {"duration", 60},
                                {"timeZone", "Europe/Berlin"},
                                {"guests", {"Bob@example.com", "zoe@elsewhere.example"}},
                                {"includeWeekends", false},
                                {"dayStart", 9},
                                {"dayEnd", 18}};
  auto [status, answer] = post(ann, "/api/google/availability", query);
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["complete"], false);
  EXPECT_EQ(answer["unavailable"], nlohmann::json::array({"zoe@elsewhere.example"}));
  // 10:30 is free of Bob but runs into Ann's 11:00; 12:00 is the first hour both have.
  EXPECT_EQ(answer["slots"], nlohmann::json::parse(R"([
    {"start": "2026-10-14T10:00:00.000Z", "end": "2026-10-14T11:00:00.000Z"},
    {"start": "2026-10-14T10:30:00.000Z", "end": "2026-10-14T11:30:00.000Z"},
    {"start": "2026-10-14T11:00:00.000Z", "end": "2026-10-14T12:00:00.000Z"}])"));
  EXPECT_EQ(answer.dump().find("dentist"), std::string::npos);

  struct Bad {
    const char *name;
    nlohmann::json patch;
  };
  for (const auto &bad : std::vector<Bad>{
           {"two months", {{"to", "2026-12-14T22:00:00.000Z"}}},
           {"unknown zone", {{"timeZone", "Mars/Olympus"}}},
           {"hours the wrong way", {{"dayStart", 18}, {"dayEnd", 9}}},
           {"a guest without an address", {{"guests", {"bob"}}}},
       }) {
    auto patched = query;
    patched.merge_patch(bad.patch);
    EXPECT_EQ(post(ann, "/api/google/availability", patched).first, 400) << bad.name;
  }
}

} // namespace
} // namespace plumdial::meetings
