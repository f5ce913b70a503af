// The checks of a link's settings, in their order: each row breaks one rule
// of otherwise good settings and names the sentence the owner must see.
#include <gtest/gtest.h>

#include "booking/settings.hpp"
#include "booking/texts.hpp"

namespace plumdial::booking {
namespace {

using nlohmann::json;

// Every row that speaks of past or future is measured from this fixed noon, so the results don't
// depend on the day the test runs. The window of "ended" closes at exactly 12:00:00, so an end
// equal to now is already refused, and the expiry of 11:59 lies one minute before it.
const calendar::Instant kNow = date::floor<std::chrono::seconds>(*parse_instant("2026-10-12T12:00:00.000Z"));

// A row is only telling if its patch is the sole thing wrong, so keep these values acceptable.
// Some are untidy on purpose: the title has spaces to trim and the later window comes first.
// Notice and buffers are left out, so their defaults show.
json good() {
  return {{"title", "  Coffee with me  "},
          {"account_id", "local:ann"},
          {"calendar_id", "primary"},
          {"conflict_calendars", json::array()},
          {"duration_minutes", 30},
          {"timezone", "Europe/Berlin"},
          {"windows",
           {{{"start", "2026-10-14T09:00:00.000Z"}, {"end", "2026-10-14T10:00:00.000Z"}},
            {{"start", "2026-10-13T09:00:00.000Z"}, {"end", "2026-10-13T10:00:00.000Z"}}}},
          {"expires_at", nullptr}};
}

// merge_patch goes into objects key by key but replaces an array whole, so a patch with one window
// drops both windows of good(). A null in the patch removes the key instead of storing null. The
// settings come in by value, so no row changes another's.
json with(json settings, const json &patch) {
  settings.merge_patch(patch);
  return settings;
}

// Keeps the order of the list, which lets a row send windows unsorted.
json windows(std::initializer_list<std::pair<const char *, const char *>> list) {
  auto out = json::array();
  for (auto [start, end] : list) out.push_back({{"start", start}, {"end", end}});
  return out;
}

// The ids run from c0 to c(n-1) under one account, so no two entries are equal. With 50 of them
// under "g", none is local:ann's primary, and counting the booking calendar as well makes 51.
json calendars(int n, const char *prefix) {
  auto out = json::array();
  for (int i = 0; i < n; ++i) out.push_back({{"accountId", prefix}, {"calendarId", "c" + std::to_string(i)}});
  return out;
}

// Many rows sit one step past a limit: 101 windows, 121 characters, or 10081 minutes, which is 7 ×
// 1440 + 1. A row must pass every check made before the one it names, or it would get an earlier
// sentence.
TEST(ValidateBookingSettings, EachRuleHasItsSentence) {
  const struct {
    const char *name;
    json settings;
    std::string_view message;
  } cases[] = {
      {"not a record", json::array(), texts::kCheckDetails},
      {"duration 20", with(good(), {{"duration_minutes", 20}}), texts::kDuration},
      {"duration 90", with(good(), {{"duration_minutes", 90}}), texts::kCheckOptions},
      {"duration a text", with(good(), {{"duration_minutes", "30"}}), texts::kCheckOptions},
      {"no windows", with(good(), {{"windows", json::array()}}), texts::kWindowCount},
      {"101 windows",
       with(good(), {{"windows", json(std::vector<json>(101, {{"start", "2026-10-14T09:00:00.000Z"},
                                                              {"end", "2026-10-14T10:00:00.000Z"}}))}}),
       texts::kWindowCount},
      {"a window not a record", with(good(), {{"windows", {42}}}), texts::kWindowShape},
      {"shorter than the duration",
       with(good(), {{"windows", windows({{"2026-10-14T09:00:00.000Z", "2026-10-14T09:20:00.000Z"}})}}),
       texts::kWindowRange},
      {"over 24 hours",
       with(good(), {{"windows", windows({{"2026-10-14T09:00:00.000Z", "2026-10-15T09:01:00.000Z"}})}}),
       texts::kWindowRange},
      {"ended", with(good(), {{"windows", windows({{"2026-10-12T09:00:00.000Z", "2026-10-12T12:00:00.000Z"}})}}),
       texts::kWindowRange},
      {"past 180 days",
       with(good(), {{"windows", windows({{"2027-04-11T09:00:00.000Z", "2027-04-11T13:00:00.000Z"}})}}),
       texts::kWindowRange},
      {"not on a minute",
       with(good(), {{"windows", windows({{"2026-10-14T09:00:30.000Z", "2026-10-14T10:00:00.000Z"}})}}),
       texts::kWindowRange},
      {"not a time", with(good(), {{"windows", windows({{"tomorrow", "2026-10-14T10:00:00.000Z"}})}}),
       texts::kWindowRange},
      {"overlapping as received",
       with(good(), {{"windows", windows({{"2026-10-14T09:30:00.000Z", "2026-10-14T11:00:00.000Z"},
                                          {"2026-10-14T09:00:00.000Z", "2026-10-14T10:00:00.000Z"}})}}),
       texts::kWindowsOverlap},
      {"conflicts not a list", with(good(), {{"conflict_calendars", "all"}}), texts::kConflictCount},
      {"51 conflict calendars", with(good(), {{"conflict_calendars", calendars(51, "g")}}), texts::kConflictCount},
      {"an empty conflict id", with(good(), {{"conflict_calendars", {{{"accountId", " "}, {"calendarId", "x"}}}}}),
       texts::kDetails},
      {"no booking calendar", with(good(), {{"calendar_id", "  "}}), texts::kDetails},
      {"50 others and the booking calendar", with(good(), {{"conflict_calendars", calendars(50, "g")}}),
       texts::kConflictCountWithBooking},
      {"expiry in the past", with(good(), {{"expires_at", "2026-10-12T11:59:00.000Z"}}), texts::kExpiry},
      {"expiry not a time", with(good(), {{"expires_at", "soon"}}), texts::kExpiry},
      {"empty title", with(good(), {{"title", "   "}}), texts::kDetails},
      {"title of 121", with(good(), {{"title", std::string(121, 't')}}), texts::kDetails},
      {"description of 1001", with(good(), {{"description", std::string(1001, 'd')}}), texts::kDetails},
      {"unknown zone", with(good(), {{"timezone", "Mars/Olympus_Mons"}}), texts::kTimezone},
      {"buffer of 121", with(good(), {{"buffer_before", 121}}), texts::kCheckOptions},
      {"notice over a week", with(good(), {{"notice_minutes", 10081}}), texts::kCheckOptions},
      {"daily limit 0", with(good(), {{"max_per_day", 0}}), texts::kCheckOptions},
      {"question of 241", with(good(), {{"question", std::string(241, 'q')}}), texts::kDetails},
  };
  for (const auto &c : cases) {
    auto checked = validate_booking_settings(c.settings, kNow);
    // An accepted row has no error to read, so the test stops here, while a wrong sentence or
    // status below still lets the remaining rows run.
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message, c.message) << c.name;
    EXPECT_EQ(checked.error().status, 400);
  }
}

TEST(ValidateBookingSettings, NormalisesWhatItAccepts) {
  // The first window is given at +02:00 and without milliseconds: 11:00+02:00 is 09:00 UTC, so it
  // lasts one hour. It also stands before an earlier window, so it needs both conversion and
  // sorting.
  auto checked = validate_booking_settings(
      with(good(), {{"windows", windows({{"2026-10-14T11:00:00+02:00", "2026-10-14T10:00:00Z"},
                                         {"2026-10-13T09:00:00.000Z", "2026-10-13T10:00:00.000Z"}})},
                    {"max_per_day", nullptr}}),
      kNow);
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(checked->title, "Coffee with me");
  // good() sets neither notice nor buffer, so these two are the defaults.
  EXPECT_EQ(checked->notice_minutes, 120);
  EXPECT_EQ(checked->buffer_before, 0);
  EXPECT_FALSE(checked->max_per_day);
  // Sorted by start and written back as UTC text with milliseconds.
  const auto written = settings_json(*checked);
  // Compares text, not instants, so an offset or missing milliseconds in the output would fail
  // here.
  EXPECT_EQ(written["windows"], windows({{"2026-10-13T09:00:00.000Z", "2026-10-13T10:00:00.000Z"},
                                         {"2026-10-14T09:00:00.000Z", "2026-10-14T10:00:00.000Z"}}));
  // The booking calendar always counts as a conflict calendar.
  EXPECT_EQ(written["conflict_calendars"], json({{{"accountId", "local:ann"}, {"calendarId", "primary"}}}));
  // Touching windows are allowed; the same settings read back give the same result.
  auto again = validate_booking_settings(written, kNow);
  ASSERT_TRUE(again);
  // The second pass starts with the booking calendar already in the conflict list. Adding it again
  // would give two entries and break this equality.
  EXPECT_EQ(settings_json(*again), written);
}

} // namespace
} // namespace plumdial::booking
