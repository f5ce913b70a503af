// iCalendar files as other calendar programs write them, read into event
// records and expanded; and the import command end to end into a feed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "auth/jwt.hpp"
#include "calendar/feed.hpp"
#include "calendar/ics_import.hpp"
#include "testing/auth_fixture.hpp"
#include "testing/support.hpp"

namespace plumdial::calendar {
namespace {

// Checks calendar import at two levels. The first tests hand a fixture file to read_ics, look at
// the event records and the sentences about skipped events, then run the records through
// build_feed by way of expanded and compare titles, times and offsets. The last two run the
// service binary's import command in a shell on the data directory of an AuthFixture, then fetch
// the feed over HTTP with the session token. The user has to be signed up before the command runs,
// as it finds the calendar by e-mail address.
const std::filesystem::path kFixtures = PLUMDIAL_SERVICE_FIXTURES;

ImportResult read_fixture(const std::string &name) { return read_ics(plumdial::testing::read_file(kFixtures / name)); }

// The feed's events for one date, as "title start end" lines.
std::vector<std::string> expanded(const std::vector<EventRecord> &events, const std::string &date,
                                  const std::string &floating = "Europe/Berlin") {
  // The second field is the account id and has to match the key in accounts below.
  CalendarRecord calendar{"primary", "local:u", "Calendar", "owner", 10};
  FeedInput input{.user_email = "ann@example.com",
                  .accounts = {{"local:u", "ann@example.com"}},
                  .calendars = {{calendar, events}},
                  .errors = {},
                  .range = feed_range(*parse_date(date)),
                  .floating = date::locate_zone(floating)};
  auto feed = build_feed(input);
  // An event that fails to expand would otherwise show up just as a missing line; this puts the
  // feed's own error text in the test output.
  EXPECT_EQ(feed["errors"], nlohmann::json::array());
  std::vector<std::string> lines;
  for (const auto &e : feed["events"]) {
    const auto &s = e["start"];
    const auto &t = e["end"];
    // All-day events carry "date" and timed ones "dateTime", so a line reads either "Conference in
    // Lisbon 2026-10-14 2026-10-17" or has full times with their offset.
    lines.push_back(e["title"].get<std::string>() + " " +
                    (s.contains("date") ? s["date"].get<std::string>() : s["dateTime"].get<std::string>()) + " " +
                    (t.contains("date") ? t["date"].get<std::string>() : t["dateTime"].get<std::string>()));
  }
  return lines;
}

TEST(IcsImport, OutlookWindowsZoneNamesAndHtmlDescriptions) {
  auto read = read_fixture("outlook_windows_zone_names.ics");
  EXPECT_EQ(read.skipped, std::vector<std::string>{});
  ASSERT_EQ(read.events.size(), 1u);
  const auto &e = read.events[0];
  EXPECT_EQ(e.zone, "Europe/Berlin");
  EXPECT_EQ(e.exdates, std::vector<std::string>{"2026-03-23T09:00:00"});
  // Two optionals, one inside the other: the comparison holds if both are set and the inner value
  // is 15.
  EXPECT_EQ(e.reminder_minutes, std::optional<std::optional<int>>(15));
  EXPECT_NE(e.description.find("<b>team</b>"), std::string::npos);
  ASSERT_EQ(e.attendees.size(), 2u);
  EXPECT_EQ(e.attendees[0].response_status, "accepted");
  EXPECT_TRUE(e.attendees[1].optional);
  // Weekly on Monday 09:00 until 13 April (07:00Z is 09:00 summer time),
  // 23 March excluded, kept at 09:00 across the change on 29 March.
  auto march = expanded(read.events, "2026-03-16");
  // At least two, as the range may reach past 30 March; the lines of interest are the first two.
  ASSERT_GE(march.size(), 2u);
  EXPECT_EQ(march[0], "Team sync 2026-03-16T09:00:00+01:00 2026-03-16T09:30:00+01:00");
  EXPECT_EQ(march[1], "Team sync 2026-03-30T09:00:00+02:00 2026-03-30T09:30:00+02:00");
  // The whole list is compared, to show where the series ends. Its last start, 13 April
  // 09:00+02:00, is exactly the 07:00Z limit, so the limit counts as included; read as 07:00 local
  // time it would drop that day. The list opens on 30 March because the range also reaches back
  // before the date asked for.
  EXPECT_EQ(expanded(read.events, "2026-04-13"),
            (std::vector<std::string>{"Team sync 2026-03-30T09:00:00+02:00 2026-03-30T09:30:00+02:00",
                                      "Team sync 2026-04-06T09:00:00+02:00 2026-04-06T09:30:00+02:00",
                                      "Team sync 2026-04-13T09:00:00+02:00 2026-04-13T09:30:00+02:00"}));
}

TEST(IcsImport, GoogleSeriesWithMovedAndCancelledOccurrences) {
  auto read = read_fixture("google_series_with_moved_and_cancelled_occurrences.ics");
  EXPECT_EQ(read.skipped, std::vector<std::string>{});
  ASSERT_EQ(read.events.size(), 3u);
  // The recurrence id holds the start the occurrence had in the series, 08:30, not the 10:00 it
  // was moved to. That is how the moved event replaces the right day instead of adding a second
  // one.
  EXPECT_EQ(read.events[1].recurrence_id, "2026-10-29T08:30:00");
  EXPECT_TRUE(read.events[2].cancelled);
  // Ten days from 26 October; New York leaves summer time on 1 November.
  auto lines = expanded(read.events, "2026-10-26");
  // Ten daily occurrences less the cancelled one on 30 October leave nine. The moved one keeps its
  // place at index 3, and index 4 is already 31 October.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3], "Standup (moved) 2026-10-29T10:00:00-04:00 2026-10-29T10:30:00-04:00");
  EXPECT_EQ(lines[4], "Standup 2026-10-31T08:30:00-04:00 2026-10-31T09:00:00-04:00");
  EXPECT_EQ(lines[5], "Standup 2026-11-01T08:30:00-05:00 2026-11-01T09:00:00-05:00");
  EXPECT_EQ(lines[8], "Standup 2026-11-04T08:30:00-05:00 2026-11-04T09:00:00-05:00");
}

TEST(IcsImport, AppleAllDayMultiDayAndFloatingEvents) {
  auto read = read_fixture("apple_all_day_multi_day_and_floating.ics");
  EXPECT_EQ(read.skipped, std::vector<std::string>{});
  ASSERT_EQ(read.events.size(), 3u);
  EXPECT_TRUE(read.events[0].all_day);
  EXPECT_EQ(read.events[2].zone, ""); // floating
  // The floating run is at 07:30 wherever the service runs.
  EXPECT_EQ(expanded(read.events, "2026-10-14", "America/Chicago"),
            (std::vector<std::string>{"Conference in Lisbon 2026-10-14 2026-10-17",
                                      "Morning run (floating) 2026-10-15T07:30:00-05:00 2026-10-15T08:00:00-05:00"}));
  // The end date of an all-day event is exclusive: 12 to 13 March is one day, and the conference
  // above, 14 to 17 October, is three.
  EXPECT_EQ(expanded(read.events, "2027-03-01"), (std::vector<std::string>{"Mia’s birthday 2027-03-12 2027-03-13"}));
}

TEST(IcsImport, ThunderbirdZonePrefixAndRdateAcrossSydneySummerTime) {
  auto read = read_fixture("thunderbird_mozilla_tzid_across_sydney_dst.ics");
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].zone, "Australia/Sydney");
  auto lines = expanded(read.events, "2026-09-28");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Footy training 2026-09-30T18:00:00+10:00 2026-09-30T19:30:00+10:00");
  // The extra date is a Saturday at 10:00 among Wednesdays at 18:00, and takes over the series'
  // length of 90 minutes. Sydney's clocks change the next day, hence +10:00 here and +11:00 on 7
  // October.
  EXPECT_EQ(lines[1], "Footy training 2026-10-03T10:00:00+10:00 2026-10-03T11:30:00+10:00");
  EXPECT_EQ(lines[2], "Footy training 2026-10-07T18:00:00+11:00 2026-10-07T19:30:00+11:00");
}

TEST(IcsImport, AFileBrokenInPlacesImportsTheRestAndSaysWhy) {
  auto read = read_fixture("broken_in_places.ics");
  std::vector<std::string> titles;
  for (const auto &e : read.events) titles.push_back(e.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Dentist", "Lunch with Bo"}));
  EXPECT_EQ(read.events[1].end, "2026-10-16T13:30:00");
  ASSERT_EQ(read.skipped.size(), 4u);
  // rfind with position 0 tests for a prefix, so the rest of this sentence may change without
  // failing the test.
  EXPECT_EQ(read.skipped[0].rfind("Skipped “Start is not a time”: its start time can’t be read", 0), 0u)
      << read.skipped[0];
  EXPECT_EQ(read.skipped[1], "Skipped “Every hour”: Events can repeat daily, weekly, monthly or yearly, not “HOURLY”.");
  EXPECT_EQ(read.skipped[2], "Skipped “Lost zone”: its time zone “Atlantis Standard Time” isn’t one Plumdial knows.");
  EXPECT_EQ(read.skipped[3], "Skipped “Bad interval”: The repeat interval must be a whole number from 1 to 1000.");

  // Text without any calendar gives one sentence about the file, so the result can't be mistaken
  // for an empty calendar.
  EXPECT_EQ(read_ics("not a calendar").skipped,
            std::vector<std::string>{"The file holds no calendar data Plumdial can read."});
}

TEST(IcsImport, TheImportCommandFillsTheUsersLocalCalendar) {
  plumdial::testing::AuthFixture auth;
  auto session = auth.sign_up("ann@example.com");
  // The address is in mixed case on purpose: it has to find the user signed up in lower case. 2>&1
  // puts both output streams into the one pipe.
  const std::string command = std::string("'") + PLUMDIAL_SERVICE_BINARY + "' import --user Ann@Example.com --data '" +
                              auth.data_dir().string() + "' '" + (kFixtures / "broken_in_places.ics").string() +
                              "' 2>&1";
  FILE *pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the command and returns its status, so the output is read to its end first.
  // Skipped events don't make the import fail as long as some came in.
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0) << output;
  EXPECT_EQ(output.rfind("Imported 2 events from broken_in_places.ics into ann@example.com’s calendar.\n", 0), 0u)
      << output;
  EXPECT_NE(output.find("Skipped “Lost zone”"), std::string::npos) << output;

  // The running service reads the same data directory, so this shows that the command's events
  // reach a signed-in user.
  auto reply = auth.client()->Get("/api/google/events?date=2026-10-14&overview=extended",
                                  {{"Authorization", "Bearer " + session["access_token"].get<std::string>()}});
  ASSERT_EQ(reply->status, 200);
  auto feed = nlohmann::json::parse(reply->body);
  ASSERT_EQ(feed["events"].size(), 2u);
  EXPECT_EQ(feed["events"][1]["title"], "Lunch with Bo");
  EXPECT_EQ(feed["events"][1]["start"]["dateTime"], "2026-10-16T12:00:00+02:00");

  // Importing the same file again adds nothing twice.
  FILE *again = ::popen(command.c_str(), "r");
  std::string second;
  while (std::fgets(buffer, sizeof buffer, again)) second += buffer;
  // With nothing new to import the command exits 1, though the file itself could be read.
  EXPECT_EQ(WEXITSTATUS(::pclose(again)), 1) << second;
  EXPECT_NE(second.find("Imported 0 events"), std::string::npos) << second;
  EXPECT_NE(second.find("Skipped “Dentist”: it is already in the calendar."), std::string::npos) << second;

  // A user who hasn't signed up gets a sentence and nothing is written.
  FILE *unknown = ::popen((std::string("'") + PLUMDIAL_SERVICE_BINARY + "' import --user nobody@example.com --data '" +
                           auth.data_dir().string() + "' '" + (kFixtures / "broken_in_places.ics").string() + "' 2>&1")
                              .c_str(),
                          "r");
  std::string refusal;
  while (std::fgets(buffer, sizeof buffer, unknown)) refusal += buffer;
  // The status is 1 here as well as for a repeated import; the sentence tells the two apart.
  EXPECT_EQ(WEXITSTATUS(::pclose(unknown)), 1);
  EXPECT_NE(refusal.find("no user with the e-mail address nobody@example.com"), std::string::npos) << refusal;
}

// A file written by an older Windows program, one byte of it not UTF-8: the
// command once ended with an uncaught JSON error. It now imports the event and
// prints the note, and exits 0.
TEST(IcsImport, TheImportCommandReadsAWindows1252File) {
  plumdial::testing::AuthFixture auth;
  auto session = auth.sign_up("ann@example.com");
  plumdial::testing::TempDir temp;
  const auto file = temp.path() / "outlook.ics";
  {
    // Binary mode keeps the bytes as written, and the block closes the stream so that the file is
    // complete before the command opens it.
    std::ofstream out(file, std::ios::binary);
    // 0xE9 would open a three-byte sequence in UTF-8, but a line end or a colon follows, so both
    // lines are read as Windows-1252. There it is U+00E9, which becomes the bytes C3 A9.
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:w@example.com\r\nSUMMARY:Caf\xE9\r\n"
           "ATTENDEE;CN=Jos\xE9:mailto:jose@example.com\r\nDTSTART:20261014T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  const std::string command = std::string("'") + PLUMDIAL_SERVICE_BINARY + "' import --user ann@example.com --data '" +
                              auth.data_dir().string() + "' '" + file.string() + "' 2>&1";
  FILE *pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0) << output;
  // Compared in full: "event" is singular, and the note appears once although two lines were
  // recoded.
  EXPECT_EQ(output, "Imported 1 event from outlook.ics into ann@example.com’s calendar.\n"
                    "Some text in this file wasn’t in UTF-8, so Plumdial read it as Windows-1252 (Western European). "
                    "Check accented letters and symbols in the imported events.\n");

  auto reply = auth.client()->Get("/api/google/events?date=2026-10-14&overview=extended",
                                  {{"Authorization", "Bearer " + session["access_token"].get<std::string>()}});
  ASSERT_EQ(reply->status, 200);
  const auto feed = nlohmann::json::parse(reply->body);
  ASSERT_EQ(feed["events"].size(), 1u);
  EXPECT_EQ(feed["events"][0]["title"], "Café");
}

} // namespace
} // namespace plumdial::calendar
