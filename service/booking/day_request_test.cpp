// Guests' wishes as they type them, read on a Wednesday afternoon in Berlin
// (and on the other days the examples need), against slots every half hour.
#include <gtest/gtest.h>

#include "booking/day_request.hpp"

namespace plumdial::booking {
namespace {

using namespace std::chrono_literals;

// Test instants must parse, since the result is dereferenced unchecked; what parses is cut to
// whole seconds.
calendar::Instant at(const char *text) { return date::floor<std::chrono::seconds>(*parse_instant(text)); }

// Half-hour slots from 08:00 to 20:00 Berlin time on each of 21 days from the start day.
std::vector<Range> half_hours(calendar::Days first) {
  const auto *zone = calendar::find_zone("Europe/Berlin");
  std::vector<Range> out;
  for (int d = 0; d < 21; ++d) {
    // The last start is 19:30, because m stays below 1200; that makes 24 slots a day.
    for (int m = 8 * 60; m < 20 * 60; m += 30) {
      // Starting from wall time keeps slots at the same clock time when Berlin leaves summer time
      // on 25 October 2026, which lies within the 21 days.
      const auto start = calendar::to_utc(calendar::Wall(first + date::days(d)) + std::chrono::minutes(m), zone);
      out.push_back({start, start + 30min});
    }
  }
  return out;
}

// Sums up the result as the first and last start in Berlin time, enough to catch a range cut wrong
// at either end; "none" stands for no slots, whether the wish was understood or not.
std::string first_and_last(const DayRequest &request) {
  if (request.slots.empty()) return "none";
  const auto *zone = calendar::find_zone("Europe/Berlin");
  const auto show = [&](calendar::Instant t) {
    // Sixteen characters keep the date, hours and minutes, as in 2026-10-15T12:00.
    return calendar::format_wall(calendar::to_wall(t, zone)).substr(0, 16);
  };
  return show(request.slots.front().start) + " … " + show(request.slots.back().start);
}

TEST(ParseDayRequest, ReadsTheWishesGuestsType) {
  const auto *zone = calendar::find_zone("Europe/Berlin");
  // Expected days and times are in Berlin time, two hours ahead of UTC until 25 October. An open
  // wish ends on 3 November, the last of the 21 days, and october 3rd is understood but finds
  // nothing because 2027 lies beyond them.
  const struct {
    const char *wish;
    const char *now; // UTC
    bool understood;
    const char *day; // "" for none
    const char *slots;
  } cases[] = {
      // 2026-10-14 is a Wednesday.
      {"Tomorrow afternoon", "2026-10-14T12:00:00Z", true, "2026-10-15", "2026-10-15T12:00 … 2026-10-15T16:30"},
      {"next week", "2026-10-18T10:00:00Z", true, "", "2026-10-19T08:00 … 2026-10-25T19:30"}, // a Sunday
      {"friday 3pm", "2026-10-16T08:00:00Z", true, "2026-10-16", "2026-10-16T15:00 … 2026-10-16T15:00"},
      {"next friday", "2026-10-14T12:00:00Z", true, "2026-10-16", "2026-10-16T08:00 … 2026-10-16T19:30"},
      {"at 15:00", "2026-10-14T12:00:00Z", true, "", "2026-10-14T15:00 … 2026-11-03T15:00"},
      {"february 30", "2026-10-14T12:00:00Z", false, "", "none"},
      {"october 3rd", "2026-10-14T12:00:00Z", true, "2027-10-03", "none"},
      {"October 20th, please", "2026-10-14T12:00:00Z", true, "2026-10-20", "2026-10-20T08:00 … 2026-10-20T19:30"},
      {"13pm", "2026-10-14T12:00:00Z", false, "", "none"},
      {"9", "2026-10-14T12:00:00Z", false, "", "none"},
      {"soon please", "2026-10-14T12:00:00Z", true, "", "2026-10-14T14:00 … 2026-11-03T19:30"},
      {"I'd like to meet tomorrow", "2026-10-14T12:00:00Z", false, "", "none"},
      {"I'd like tomorrow", "2026-10-14T12:00:00Z", true, "2026-10-15", "2026-10-15T08:00 … 2026-10-15T19:30"},
      {"this weekend", "2026-10-18T10:00:00Z", true, "2026-10-18", "2026-10-18T12:00 … 2026-10-18T19:30"},
      {"tonight", "2026-10-14T12:00:00Z", true, "2026-10-14", "2026-10-14T17:00 … 2026-10-14T19:30"},
      {"2026-10-22 before 10am", "2026-10-14T12:00:00Z", true, "2026-10-22", "2026-10-22T08:00 … 2026-10-22T09:30"},
      {"monday after 6:30 pm", "2026-10-14T12:00:00Z", true, "2026-10-19", "2026-10-19T18:30 … 2026-10-19T19:30"},
      {"let's meet on the day after tomorrow", "2026-10-14T12:00:00Z", true, "2026-10-16",
       "2026-10-16T08:00 … 2026-10-16T19:30"},
      {"at 24:00", "2026-10-14T12:00:00Z", false, "", "none"},
      {"meeting tomorrow", "2026-10-14T12:00:00Z", false, "", "none"},
  };
  for (const auto &c : cases) {
    const auto now = at(c.now);
    // The slots start on 14 October whatever the row's now is, so a later now also checks that
    // past slots are dropped: at 12:00 Berlin on the 18th, "this weekend" starts with the 12:00
    // slot.
    const auto slots = half_hours(date::floor<date::days>(calendar::to_wall(at("2026-10-14T12:00:00Z"), zone)));
    const auto read = parse_day_request(c.wish, slots, zone, now);
    EXPECT_EQ(read.understood, c.understood) << c.wish;
    EXPECT_EQ(read.day ? calendar::format_date(*read.day) : "", c.day) << c.wish;
    EXPECT_EQ(first_and_last(read), c.slots) << c.wish;
  }
}

} // namespace
} // namespace plumdial::booking
