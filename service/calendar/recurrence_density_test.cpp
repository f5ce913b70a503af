// How often a rule may repeat in a day, and what a denser one stored before
// rules were bounded costs: the editor's own rules and hourly reminders pass,
// lists of minutes and seconds on top are refused with a sentence, and a
// dense stored series still expands within its caps.
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "calendar/ics_import.hpp"
#include "calendar/recurrence.hpp"
#include "calendar/recurrence_lines.hpp"

namespace plumdial::calendar {
namespace {

// The sentence a rule is refused with; nothing when it is accepted.
std::optional<std::string> rule_problem(std::string_view rrule) {
  auto checked = check_rule(rrule);
  return checked ? std::nullopt : std::optional<std::string>(checked.error().message);
}

std::string numbers(int from, int to, int step = 1) {
  std::string out;
  for (int i = from; i <= to; i += step) out += (out.empty() ? "" : ",") + std::to_string(i);
  return out;
}

std::string too_dense(std::size_t times) {
  return "Events can repeat at most 24 times a day; the rule’s hours, minutes and seconds make " +
         std::to_string(times) + ".";
}

EventRecord timed(std::string start, std::string end, std::string rrule) {
  EventRecord e;
  e.id = "ev";
  e.uid = "ev";
  e.start = std::move(start);
  e.end = std::move(end);
  e.zone = "UTC";
  e.rrule = std::move(rrule);
  return e;
}

TEST(RepeatBound, TheEditorsRulesAndHourlyRemindersPassDenserOnesAreRefused) {
  const auto hours = "BYHOUR=" + numbers(0, 23);
  const auto minutes = "BYMINUTE=" + numbers(0, 59);
  const auto seconds = "BYSECOND=" + numbers(0, 59);
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      // What the repeat controls write, and the advanced area's placeholder.
      {"FREQ=DAILY;INTERVAL=1", std::nullopt},
      {"FREQ=WEEKLY;INTERVAL=1;COUNT=10", std::nullopt},
      {"FREQ=MONTHLY;INTERVAL=1;COUNT=10", std::nullopt},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TU,WE,TH,FR,SA,SU;UNTIL=20270112T215959Z", std::nullopt},
      {"FREQ=MONTHLY;INTERVAL=1;BYDAY=2TU", std::nullopt},
      {"FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=14", std::nullopt},
      {"FREQ=YEARLY;INTERVAL=1;UNTIL=20270112", std::nullopt},
      {"FREQ=WEEKLY;BYDAY=MO,WE,FR", std::nullopt},
      {"FREQ=MONTHLY;BYSETPOS=-1;BYDAY=FR;INTERVAL=3;COUNT=10", std::nullopt},
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", std::nullopt},
      // Shift reminders: every hour, every half hour of a working day.
      {"FREQ=DAILY;" + hours, std::nullopt},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;" + hours, std::nullopt},
      {"FREQ=DAILY;BYHOUR=" + numbers(8, 19) + ";BYMINUTE=0,30", std::nullopt},
      {"FREQ=YEARLY;BYYEARDAY=" + numbers(1, 366) + ";" + hours, std::nullopt},
      // A value listed twice is one time of day.
      {"FREQ=DAILY;" + hours + ";BYMINUTE=0,+0,00", std::nullopt},
      // Longer lists than a day has times: libical can't read them.
      {"FREQ=DAILY;BYHOUR=" + numbers(0, 23) + ",0", "The repeat rule’s times aren’t valid."},
      {"FREQ=DAILY;BYHOUR=9;BYMINUTE=" + numbers(0, 59) + ",0", "The repeat rule’s times aren’t valid."},
      // One past the bound, in any frequency; day lists don't change a day's count.
      {"FREQ=DAILY;" + hours + ";BYMINUTE=0,30", too_dense(48)},
      {"FREQ=DAILY;BYHOUR=9;BYMINUTE=" + numbers(0, 24), too_dense(25)},
      {"FREQ=WEEKLY;BYDAY=MO;BYHOUR=" + numbers(0, 4) + ";BYMINUTE=0,15,30,45;BYSECOND=0,30", too_dense(40)},
      {"FREQ=MONTHLY;BYMONTHDAY=1;" + minutes, too_dense(60)},
      {"FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=24;" + seconds, too_dense(60)},
      {"RRULE:FREQ=DAILY;" + hours + ";" + minutes + ";" + seconds, too_dense(86400)},
      // BYSETPOS picks among a period's days, never among the times of a day
      // (see the test below): it doesn't make a dense rule pass.
      {"FREQ=MONTHLY;BYMONTHDAY=1;" + hours + ";BYMINUTE=0,30;BYSETPOS=1", too_dense(48)},
      {"FREQ=DAILY;" + minutes + ";BYSETPOS=1", too_dense(60)},
  };
  for (const auto &[rule, sentence] : cases) {
    EXPECT_EQ(rule_problem(rule), sentence) << rule;
    // The change route refuses with the same sentence (a 400), or stores the rule.
    auto read =
        read_recurrence_lines({rule.starts_with("RRULE:") ? rule : "RRULE:" + rule}, false, find_zone("Europe/Berlin"));
    if (sentence) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(read)) << rule;
      EXPECT_EQ(std::get<Refusal>(read).message, *sentence);
      EXPECT_EQ(std::get<Refusal>(read).status, 400);
    } else {
      EXPECT_TRUE(std::holds_alternative<Recurrence>(read)) << rule << ": " << std::get<Refusal>(read).message;
    }
  }
}

// Files and calendar servers (CalDAV and Google hand their events over as
// iCalendar) are read through the same rule check: a dense series is skipped
// with the sentence, an hourly one comes in.
TEST(RepeatBound, AnImportedDenseSeriesIsSkippedWithTheSentence) {
  const auto vevent = [](const std::string &uid, const std::string &rule) {
    return "BEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20261001T000000Z\r\n"
           "DTEND:20261001T000100Z\r\nSUMMARY:" +
           uid + "\r\nRRULE:" + rule + "\r\nEND:VEVENT\r\n";
  };
  const auto text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" +
                    vevent("ticks", "FREQ=DAILY;BYHOUR=" + numbers(0, 23) + ";BYMINUTE=" + numbers(0, 59)) +
                    vevent("hourly", "FREQ=DAILY;BYHOUR=" + numbers(0, 23)) + "END:VCALENDAR\r\n";
  const auto read = read_ics(text);
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].title, "hourly");
  ASSERT_EQ(read.skipped.size(), 1u);
  EXPECT_NE(read.skipped[0].find(too_dense(1440)), std::string::npos) << read.skipped[0];
}

// Why BYSETPOS earns a dense rule nothing: the expansion gives every time of
// day on each day the positions choose.
TEST(RepeatBound, PositionsChooseDaysNotTimesOfDay) {
  auto series = timed("2027-01-01T00:00:00", "2027-01-01T00:10:00",
                      "FREQ=MONTHLY;BYMONTHDAY=1,2;BYHOUR=" + numbers(0, 23) + ";BYMINUTE=0,30;BYSETPOS=1");
  auto found = expand_bounded(series, window_of_days(*parse_date("2027-01-01"), *parse_date("2027-01-03")),
                              date::locate_zone("UTC"));
  ASSERT_TRUE(found.ok());
  std::size_t on_first = 0;
  for (const auto &o : found->occurrences) on_first += o.recurrence_id.starts_with("2027-01-01");
  EXPECT_EQ(on_first, 48u);
}

// The most occurrences the expansion gives on one day of the two years from
// 2027-01-04 (a yearly rule's first whole period is its second year): an
// independent count, taken from what libical walks, not from the rule's
// lists. Stops at the first day over the bound.
std::size_t densest_day(const std::string &rule) {
  // At midnight, so that no time of the first day falls before the start.
  auto series = timed("2027-01-04T00:00:00", "2027-01-04T00:10:00", rule);
  auto found = expand_bounded(series, window_of_days(*parse_date("2027-01-04"), *parse_date("2029-01-05")),
                              date::locate_zone("UTC"));
  EXPECT_TRUE(found.ok()) << rule << ": " << (found.ok() ? "" : found.error().message);
  if (!found) return 0;
  std::map<std::string, std::size_t> per_day;
  std::size_t most = 0;
  for (const auto &o : found->occurrences) {
    most = std::max(most, ++per_day[o.recurrence_id.substr(0, 10)]);
    if (most > kMaxRepeatsPerDay) break;
  }
  return most;
}

TEST(RepeatBound, ARefusalMeansSomeDayWouldHoldMoreThanTheBound) {
  std::mt19937 random(20270104); // fixed: a failure names its rule and repeats
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // A list of n values from [low, high], with repeats now and then.
  const auto list = [&](int n, int low, int high) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += (i ? "," : "") + std::string(pick(0, 9) == 0 ? "+" : "") + std::to_string(pick(low, high));
    return out;
  };
  static constexpr const char *kFrequencies[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  static constexpr const char *kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  int checked = 0, refused = 0;
  for (int round = 0; round < 250; ++round) {
    const std::string freq = kFrequencies[pick(0, 3)];
    std::string rule = "FREQ=" + freq;
    // Sizes around the bound: 24 hours alone pass, with two minutes they don't.
    if (pick(0, 2)) rule += ";BYHOUR=" + list(pick(1, 24), 0, 23);
    if (pick(0, 1)) rule += ";BYMINUTE=" + list(pick(1, 4), 0, 59);
    if (pick(0, 3) == 0) rule += ";BYSECOND=" + list(pick(1, 3), 0, 59);
    if (freq == "WEEKLY" || pick(0, 3) == 0) {
      std::string days;
      for (int i = pick(1, 3); i > 0; --i) days += (days.empty() ? "" : ",") + std::string(kDays[pick(0, 6)]);
      if (freq != "WEEKLY" && freq != "DAILY" && pick(0, 1)) days = std::to_string(pick(1, 4)) + kDays[pick(0, 6)];
      rule += ";BYDAY=" + days;
    } else if (freq == "MONTHLY" && pick(0, 1)) {
      // Not with weekdays: libical refuses a weekday of the month that never
      // falls on one of the month days.
      rule += ";BYMONTHDAY=" + list(pick(1, 3), 1, 28);
    }
    if (freq == "YEARLY" && pick(0, 1)) rule += ";BYMONTH=" + list(pick(1, 2), 1, 12);
    if (freq != "DAILY" && pick(0, 4) == 0) rule += ";BYSETPOS=" + std::to_string(pick(0, 1) ? 1 : -1);
    const auto problem = rule_problem(rule);
    // Refused for another reason (a position past what a period holds):
    // nothing to compare.
    if (problem && !problem->starts_with("Events can repeat at most")) continue;
    const auto most = densest_day(rule);
    if (most == 0) continue; // no day in the year: the count says nothing
    ++checked;
    refused += problem.has_value();
    EXPECT_EQ(problem.has_value(), most > kMaxRepeatsPerDay) << rule << " gives " << most << " on one day";
  }
  // Enough of both kinds to mean something.
  EXPECT_GT(checked, 150);
  EXPECT_GT(refused, 30);
  EXPECT_LT(refused, checked - 30);
}

// Rules stored before they were bounded: the expansion keeps to its caps, and
// a counted series is still counted to its end.
TEST(RepeatBound, ADenseStoredSeriesExpandsWithinItsCaps) {
  const auto every_second = "BYHOUR=" + numbers(0, 23) + ";BYMINUTE=" + numbers(0, 59) + ";BYSECOND=" + numbers(0, 59);
  const auto *utc = date::locate_zone("UTC");
  const auto october = window_of_days(*parse_date("2026-10-01"), *parse_date("2026-11-01"));

  // Running since a year before the window: the walk starts at the window,
  // the occurrences shown are the window's first, and the cut is told.
  auto endless = timed("2025-10-01T00:00:00", "2025-10-01T00:00:01", "FREQ=DAILY;" + every_second);
  auto found = expand_bounded(endless, october, utc);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->cut);
  // The walk keeps an hour before the window for a repeated hour: those
  // are walked but not shown.
  EXPECT_LE(found->occurrences.size(), kMaxOccurrences);
  EXPECT_GE(found->occurrences.size(), kMaxOccurrences - 3601);
  ASSERT_FALSE(found->occurrences.empty());
  EXPECT_LE(found->occurrences.front().start, october.from + std::chrono::hours{1});
  EXPECT_GE(found->cost, found->occurrences.size());
  EXPECT_LE(found->cost, static_cast<std::size_t>(kMaxIterations));

  // COUNT=10000 is within every bound but the one a day: all of it, uncut,
  // and its last start known (10,000 seconds after the first).
  auto counted = timed("2026-10-05T00:00:00", "2026-10-05T00:00:01", "FREQ=DAILY;COUNT=10000;" + every_second);
  found = expand_bounded(counted, october, utc);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->cut);
  EXPECT_EQ(found->occurrences.size(), 10000u);
  EXPECT_EQ(last_start(counted), parse_wall("2026-10-05T02:46:39"));

  // An honest rule costs what it shows.
  auto hourly = timed("2026-09-01T00:00:00", "2026-09-01T00:30:00", "FREQ=DAILY;BYHOUR=" + numbers(0, 23));
  found = expand_bounded(hourly, october, utc);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->cut);
  EXPECT_EQ(found->cost, found->occurrences.size());
  EXPECT_EQ(found->occurrences.size(), std::size_t{24} * 31 + 14 + 12); // the window's margins: 14 h before, 12 after
}

// A weekly rule with its own week start is walked by the service: from a
// start more than a century back, the weeks before the window are stepped
// over, and the window's occurrences are still the ones counting from the
// first week gives.
TEST(RepeatBound, AnOldSeriesWithItsOwnWeekStartIsWalkedFromNearTheWindow) {
  auto series = timed("1900-01-07T09:00:00", "1900-01-07T10:00:00", "FREQ=WEEKLY;INTERVAL=2;WKST=SU;BYDAY=SU,WE");
  const auto first = *parse_date("2026-10-01"), end = *parse_date("2026-11-01");
  auto found = expand_bounded(series, window_of_days(first, end), date::locate_zone("UTC"));
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->cut);
  std::vector<std::string> expected;
  const Days sunday = *parse_date("1900-01-07");
  for (Days day = first; day <= end; day += date::days{1}) {
    const auto since = (day - sunday).count();
    const auto weekday = since % 7;
    if ((since / 7) % 2 == 0 && (weekday == 0 || weekday == 3)) expected.push_back(format_date(day) + "T09:00:00");
  }
  std::vector<std::string> got;
  for (const auto &o : found->occurrences) got.push_back(o.recurrence_id);
  EXPECT_EQ(got, expected);
}

} // namespace
} // namespace plumdial::calendar
