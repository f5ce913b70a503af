// POST /api/calendars/import through the real server and the real store:
// what the window sends (a file's bytes) and what it reads back (the count
// and the sentences), files that aren't calendars or are too large, and the
// number of events a user may keep.
#include <gtest/gtest.h>

#include "api/bearer.hpp"
#include "api/calendar_import.hpp"
#include "api/events.hpp"
#include "auth/jwt.hpp"
#include "calendar/bounds.hpp"
#include "http/error_texts.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::api {
namespace {

using nlohmann::json;
using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;
namespace bounds = calendar::bounds;

const std::filesystem::path kFixtures = PLUMDIAL_SERVICE_FIXTURES;

struct Answer {
  int status;
  json body;
};

class CalendarImport : public ::testing::Test {
protected:
  CalendarImport() {
    require_bearer(router_, auth_.service());
    register_events(router_, auth_.store(), date::locate_zone("Europe/Berlin"));
    register_calendar_import(router_, auth_.store(), slots_);
    // As the service configures its server: the import path alone takes
    // bodies up to the file bound.
    server_ = std::make_unique<plumdial::testing::RunningServer>(
        router_, http::ServerConfig{.max_body_bytes = 1024 * 1024,
                                    .large_body_paths = {{.path = std::string(kCalendarImportPath),
                                                          .max_body_bytes = bounds::kMaxImportBytes,
                                                          .too_large = std::string(texts::kImportTooLarge)}},
                                    .extra_origins = {}});
    auto session = auth_.sign_up("ann@example.com");
    token_ = session["access_token"];
    user_id_ = std::get<auth::jwt::Claims>(auth::jwt::verify(token_, kTestJwtSecret, auth_.now())).subject;
  }

  Answer import(const std::string &bytes, const std::string &query = "?name=team.ics",
                const std::string &type = "text/calendar") {
    auto reply = server_->client()->Post(std::string(kCalendarImportPath) + query,
                                         {{"Authorization", "Bearer " + token_}}, bytes, type);
    EXPECT_TRUE(reply);
    if (!reply) return {0, {}};
    return {reply->status, json::parse(reply->body)};
  }
  std::vector<std::string> titles(const std::string &date) {
    auto reply = server_->client()->Get("/api/google/events?date=" + date + "&overview=extended",
                                        {{"Authorization", "Bearer " + token_}});
    EXPECT_EQ(reply->status, 200);
    const auto feed = json::parse(reply->body);
    std::vector<std::string> out;
    for (const auto &e : feed["events"]) out.push_back(e["title"]);
    return out;
  }
  std::size_t held() { return *auth_.store().event_count(user_id_); }

  AuthFixture auth_;
  ImportSlots slots_{bounds::kMaxImportsAtOnce};
  http::Router router_;
  std::unique_ptr<plumdial::testing::RunningServer> server_;
  std::string token_, user_id_;
};

TEST_F(CalendarImport, AFileComesInAsTheCommandLineWouldBringIt) {
  const auto file = plumdial::testing::read_file(kFixtures / "broken_in_places.ics");
  // Any Content-Type: browsers send what they guess from the file's name.
  auto first = import(file, "?name=broken_in_places.ics", "application/octet-stream");
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_EQ(first.body["imported"], 2);
  ASSERT_TRUE(first.body["skipped"].is_array());
  ASSERT_TRUE(first.body["notes"].is_array());
  const auto skipped = first.body["skipped"].get<std::vector<std::string>>();
  EXPECT_TRUE(std::ranges::any_of(skipped, [](const std::string &s) { return s.starts_with("Skipped “Lost zone”"); }))
      << first.body.dump();
  EXPECT_EQ(titles("2026-10-14").size(), 2u);

  // The same file again adds nothing twice, and says so per event.
  auto again = import(file);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.body["imported"], 0);
  const auto twice = again.body["skipped"].get<std::vector<std::string>>();
  EXPECT_NE(std::ranges::find(twice, "Skipped “Dentist”: it is already in the calendar."), twice.end())
      << again.body.dump();
  EXPECT_EQ(held(), 2u);
}

TEST_F(CalendarImport, WhatIsNoCalendarOrTooLargeIsRefusedAndNothingStored) {
  auto text = import("Dear Ann, see you on Friday.");
  EXPECT_EQ(text.status, 400);
  EXPECT_EQ(text.body, json({{"error", texts::kNotACalendarFile}}));
  EXPECT_EQ(import("").status, 400);

  // A calendar with no events is a calendar: 200, nothing imported, and why.
  auto empty = import("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body,
            json({{"imported", 0}, {"skipped", {"“team.ics” holds no events."}}, {"notes", json::array()}}));

  // One byte over the file bound, refused before the body is read.
  auto large = import(std::string(bounds::kMaxImportBytes + 1, 'x'));
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(large.body, json({{"error", texts::kImportTooLarge}}));
  EXPECT_EQ(held(), 0u);

  // Every other path keeps the server's own, smaller bound: a body between
  // the two is refused before a byte of it is read.
  auto other = plumdial::testing::raw_exchange(
      server_->port(), "POST /api/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Content-Length: " +
                           std::to_string(2 * 1024 * 1024) + "\r\n\r\n");
  EXPECT_EQ(other.bytes.rfind("HTTP/1.1 413", 0), 0u) << other.bytes;
  EXPECT_NE(other.bytes.find(http::texts::kPayloadTooLarge), std::string::npos) << other.bytes;
  EXPECT_TRUE(other.closed_by_server);
}

TEST_F(CalendarImport, AFileAtTheBoundIsRead) {
  // A real calendar padded with a comment-like property to exactly the bound.
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:pad@example.com\r\nSUMMARY:Padded\r\n"
                           "DTSTART:20261014T090000Z\r\nEND:VEVENT\r\n";
  const std::string tail = "END:VCALENDAR\r\n";
  std::string file = head;
  while (file.size() + tail.size() < bounds::kMaxImportBytes) {
    const std::size_t room = bounds::kMaxImportBytes - file.size() - tail.size();
    if (room < 12) {
      file += std::string(room, '\n');
      break;
    }
    file += "X-PAD:" + std::string(std::min<std::size_t>(room - 8, 60), 'p') + "\r\n";
  }
  file += tail;
  ASSERT_EQ(file.size(), bounds::kMaxImportBytes);
  auto answer = import(file);
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  EXPECT_EQ(answer.body["imported"], 1);
}

TEST_F(CalendarImport, EventsPastWhatAUserMayKeepAreSkippedByName) {
  auto account = auth_.store().ensure_local_account(user_id_, "ann@example.com");
  ASSERT_TRUE(account);
  std::vector<calendar::EventRecord> filler(bounds::kMaxEventsPerUser - 1);
  for (std::size_t i = 0; i < filler.size(); ++i) {
    filler[i].uid = "filler-" + std::to_string(i);
    filler[i].title = "Filler";
    filler[i].start = "2020-01-01T09:00:00";
    filler[i].end = "2020-01-01T10:00:00";
    filler[i].zone = "UTC";
  }
  ASSERT_TRUE(auth_.store().add_events(user_id_, account->id, storage::kLocalCalendarId, filler));

  const std::string two =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
      "BEGIN:VEVENT\r\nUID:a@example.com\r\nSUMMARY:Last one in\r\nDTSTART:20261014T090000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:b@example.com\r\nSUMMARY:One too many\r\nDTSTART:20261014T100000Z\r\nEND:VEVENT\r\n"
      "END:VCALENDAR\r\n";
  auto answer = import(two);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["imported"], 1);
  EXPECT_EQ(answer.body["skipped"],
            json({"Skipped “One too many”: your calendar already holds the most events it can (100,000). Delete some "
                  "events to import more."}));
  EXPECT_EQ(held(), bounds::kMaxEventsPerUser);
  EXPECT_EQ(titles("2026-10-14"), std::vector<std::string>{"Last one in"});
}

// While the service imports as many files as it may at once, another one is
// refused with a sentence to retry, and nothing of it is stored.
TEST_F(CalendarImport, AnImportPastTheOnesAtOnceIsAskedToRetry) {
  const std::string file = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:r@example.com\r\n"
                           "SUMMARY:Retry\r\nDTSTART:20261014T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  std::vector<ImportSlots::Held> running;
  for (std::size_t i = 0; i < bounds::kMaxImportsAtOnce; ++i) {
    auto held = slots_.take();
    ASSERT_TRUE(held);
    running.push_back(std::move(*held));
  }
  auto reply = server_->client()->Post(std::string(kCalendarImportPath), {{"Authorization", "Bearer " + token_}}, file,
                                       "text/calendar");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(json::parse(reply->body), json({{"error", texts::kImportsBusy}}));
  EXPECT_EQ(reply->get_header_value("Retry-After"), "2");
  EXPECT_EQ(held(), 0u);

  // One finishes: the next import comes in, and gives its slot back after.
  running.pop_back();
  auto answer = import(file);
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  EXPECT_EQ(answer.body["imported"], 1);
  EXPECT_TRUE(slots_.take().has_value());
}

TEST_F(CalendarImport, OnlyASignedInUserImports) {
  auto reply = server_->client()->Post(std::string(kCalendarImportPath), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
                                       "text/calendar");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
}

} // namespace
} // namespace plumdial::api
