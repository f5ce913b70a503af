// Hostile calendar files against the real plumdial-service on loopback: a file
// nested 300,000 components deep once ended the process (libical frees its
// tree recursively, past the end of the thread's stack), and a file in
// Windows-1252 once gave a 500. The service must answer both with a report
// and go on serving every other user.
#include <gtest/gtest.h>

#include <regex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "api/calendar_import.hpp"
#include "app/options.hpp"
#include "testing/support.hpp"

namespace plumdial::api {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using plumdial::testing::ServiceProcess;
using plumdial::testing::TempDir;

// Starts a separate plumdial-service process for each test, signs users up over HTTP, posts
// iCalendar bytes as them and reads the result back through the events feed. The fixture learns
// the port from the line the service prints, so a test checks the port before anything else, then
// signs up, imports and compares titles. The small calendar used here has one event on 2026-10-14,
// the day the feed is asked for; its UID is the summary's byte length, so two summaries of equal
// length share a UID.
std::string one_event(const std::string &summary) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" +
         std::to_string(summary.size()) + "@example.com\r\nSUMMARY:" + summary +
         "\r\nDTSTART:20261014T090000Z\r\nDTEND:20261014T100000Z\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

class ImportIntoTheService : public ::testing::Test {
protected:
  // Port 0 lets the system pick a free port, which the service then prints. A constructor can't
  // use ASSERT, so a line that is late or different leaves port_ at 0 and each test asserts on
  // that first.
  ImportIntoTheService() : service_({"--listen", "127.0.0.1:0", "--data", (temp_.path() / "data").string()}) {
    auto line = service_.read_line(20s);
    std::smatch match;
    const std::regex listening(R"(plumdial-service listening on http://127\.0\.0\.1:(\d+))");
    if (line && std::regex_match(*line, match, listening)) {
      port_ = std::stoi(match[1]);
    }
  }

  std::unique_ptr<httplib::Client> client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_read_timeout(30, 0);
    client->set_write_timeout(30, 0);
    return client;
  }
  // Gives an empty string when the sign-up gets no answer or a status other than 200; callers
  // assert on it before using the token.
  std::string sign_up(const std::string &email) {
    auto answer = client()->Post("/auth/v1/signup", {{"apikey", std::string(app::default_publishable_key())}},
                                 json({{"email", email}, {"password", "plum-tree-42"}}).dump(), "application/json");
    if (!answer || answer->status != 200) return {};
    return json::parse(answer->body)["access_token"];
  }
  httplib::Result import(const std::string &token, const std::string &file) {
    return client()->Post(std::string(kCalendarImportPath) + "?name=hostile.ics",
                          {{"Authorization", "Bearer " + token}}, file, "text/calendar");
  }
  std::vector<std::string> titles(const std::string &token) {
    auto reply =
        client()->Get("/api/google/events?date=2026-10-14&overview=extended", {{"Authorization", "Bearer " + token}});
    std::vector<std::string> out;
    // A failed request gives a title no event has, so it can't pass for the empty feed the nesting
    // test expects for Ann.
    if (!reply || reply->status != 200) return {"(no feed)"};
    const auto feed = json::parse(reply->body);
    for (const auto &e : feed["events"]) out.push_back(e["title"]);
    return out;
  }

  // The order matters: service_ is built from temp_'s path, and members are destroyed in reverse,
  // so the directory outlives the process object.
  TempDir temp_;
  ServiceProcess service_;
  int port_ = 0;
};

TEST_F(ImportIntoTheService, AFileNestedThreeHundredThousandDeepIsRefusedAndTheServiceGoesOn) {
  ASSERT_GT(port_, 0);
  const std::string bo = sign_up("bo@example.com");
  const std::string ann = sign_up("ann@example.com");
  ASSERT_FALSE(bo.empty());
  ASSERT_FALSE(ann.empty());
  auto mine = import(bo, one_event("Bo’s standup"));
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->status, 200) << mine->body;

  std::string deep = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  // Each level takes 14 bytes to open and 12 to close, about 7.8 MB in all. That is under the 25
  // MB limit, so the answer comes from the nesting and not from the size.
  for (int i = 0; i < 300000; ++i) deep += "BEGIN:VEVENT\r\n";
  for (int i = 0; i < 300000; ++i) deep += "END:VEVENT\r\n";
  deep += "END:VCALENDAR\r\n";
  auto refused = import(ann, deep);
  ASSERT_TRUE(refused) << "the service stopped answering";
  ASSERT_EQ(refused->status, 200) << refused->body;
  EXPECT_EQ(json::parse(refused->body),
            json({{"imported", 0},
                  {"skipped",
                   {"Plumdial didn’t read this file: its parts are nested more than 10 levels deep, which "
                    "no calendar program writes."}},
                  {"notes", json::array()}}));

  // The same process still answers, and another user's feed is as it was.
  auto health = client()->Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(titles(bo), std::vector<std::string>{"Bo’s standup"});
  EXPECT_EQ(titles(ann), std::vector<std::string>{});
}

TEST_F(ImportIntoTheService, AFileInWindows1252ComesInWithANote) {
  ASSERT_GT(port_, 0);
  const std::string ann = sign_up("ann@example.com");
  ASSERT_FALSE(ann.empty());
  // "Café “Mittag”" as older Windows programs write it.
  auto answer = import(ann, one_event("Caf\xE9 \x93Mittag\x94"));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const auto report = json::parse(answer->body);
  EXPECT_EQ(report["imported"], 1);
  EXPECT_EQ(report["notes"], json({"Some text in this file wasn’t in UTF-8, so Plumdial read it as Windows-1252 "
                                   "(Western European). Check accented letters and symbols in the imported events."}));
  // The curly quotes tell Windows-1252 from Latin-1, where 0x93 and 0x94 are control characters.
  EXPECT_EQ(titles(ann), std::vector<std::string>{"Café “Mittag”"});
}

} // namespace
} // namespace plumdial::api
